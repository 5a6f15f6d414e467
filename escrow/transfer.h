// Moving an amount between the checking and the escrow account.
#pragma once

#include "escrow/escrow_state.h"
#include "services/pc.h"

namespace vwk::escrow {

enum class TransferKind {
  kDepositToEscrow,     // checking -> escrow, "+", -6
  kWithdrawFromEscrow,  // escrow -> checking, "-", -7
};

// Shows both balances, asks for the amount and a confirmation, then appends
// one record to the escrow file, one to the checkbook file and rewrites the
// balance file. The balance file is read and checked before anything is
// written, so a refused transfer leaves all three files as they were.
void TransferFunds(Pc& pc, EscrowState& st, TransferKind kind);

}  // namespace vwk::escrow
