// Opens the every-type form of fuzz_forms.h the way the program does before
// its editing loop: definition, data file, linked forms, choice lists and
// (optionally) the indexes.
#pragma once

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "fuzz/fuzz_forms.h"

namespace vwk::fuzz {

inline void OpenEveryTypeForm(DbState& db, bool indexes) {
  // Every input is checked key by key; the user's proof cache is left alone.
  db.Proofs.folder.clear();
  db.DataPath = ScratchDir();
  db.ScreenLib = ProgramLibrary();
  db.AppImage = Library({{"FORM", FormImage(EveryType()), 0}});
  db.FormName = "FORM";
  if (!LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1)) abort();
  OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
  db.FormOpen = 1;
  db.RecordCount = CountRecords(db, 1);
  OpenLinkedForms(db);
  BuildLookupLists(db);
  db.IndexField.fill(0);
  if (indexes) LoadIndexes(db);
  db.NewRecord = 1;
  db.CurrentRecord = db.RecordCount < 32766 ? db.RecordCount + 1 : db.RecordCount;
  db.IndexDirty = 0;
}

}  // namespace vwk::fuzz
