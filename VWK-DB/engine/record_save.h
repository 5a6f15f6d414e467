// Writing the record on the screen into the data file: WriteRecord captures
// every field area into slot 1's buffers, updates the index keys and writes
// the record; SaveRecord is the save command of the form (F2).
#pragma once

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// Flashes the form, captures the screen into record `record` of channel 1
// with its index keys, and writes it.
void WriteRecord(FormEngine& e, int record);

// Saves the shown record: a new record is appended and a blank record shown
// next; an existing record is rewritten and stays. -1 when saved, 0 when a
// record limit was reached (the "500LIMIT" or "32KLIMIT" screen was shown and
// a key read) and the form must end.
int SaveRecord(FormEngine& e);

// Shift+F2: writes the screen as a new record at the end of the file; the
// shown record stays current. -1 to go on, 0 when the form must end.
int SaveCopy(FormEngine& e);

// Drops every key waiting in the keyboard buffer and the typed-key queue.
void DiscardWaitingKeys(Pc& pc);

// Shows a limit screen of the program's screen library and waits for a key.
void ShowLimitScreen(FormEngine& e, const char* name);

}  // namespace vwk
