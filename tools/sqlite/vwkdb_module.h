// The read-only virtual table module `vwkdb`: a form of an application as an
// SQL table,
//
//   CREATE VIRTUAL TABLE people USING vwkdb('TESTAPP.VSL', 'PEOPLE');
//
// one typed column per field, a hidden NAME_record column per CHOICE field,
// `deleted`, and rowid = record number. Comparisons (=, <, <=, >, >=) and
// LIKE 'prefix%' are tested on the stored bytes before a record is decoded,
// and answered from the form's index file when the field has a current one.
#pragma once

#include <sqlite3.h>

#include "VWK-DB/view/form_view.h"

namespace vwk::forms {

// Registers the module on a connection; an SQLite result code.
int RegisterVwkdbModule(sqlite3* db);

// What the last walk of this thread that ended did.
ScanStats LastScanStats();

}  // namespace vwk::forms
