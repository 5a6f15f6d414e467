// What the menu bar and the painting screen's keys do.
#pragma once

#include <string>

#include "Vform/ui/session.h"

namespace vwk::designer {

void NewApplicationCommand(Session& s);
void OpenApplicationCommand(Session& s);
// Opens the application at path, or starts a new one of that name when no
// such file exists. false when neither can be done (the notice says why).
bool OpenOrNew(Session& s, const std::string& path);
void SaveCommand(Session& s);
void SaveAsCommand(Session& s);

void ChooseFormCommand(Session& s);
void NewFormCommand(Session& s);
void HelpScreenCommand(Session& s);
void RenameFormCommand(Session& s);
void RemoveFormCommand(Session& s);
void TryFormCommand(Session& s);

void UndoCommand(Session& s);
void RedoCommand(Session& s);
void CharacterCommand(Session& s);
void InsertRowCommand(Session& s);
void DeleteRowCommand(Session& s);

// A new field at the cursor (its columns marked with Left/Right), or the
// properties of the field under the cursor.
void FieldHereCommand(Session& s);
// The fields in entry order, where they are put in another order.
void FieldListCommand(Session& s);
// The property editor of a field (index -1: a new one); the result is one
// step of the undo history.
void EditAndKeep(Session& s, const FieldSpec& field, int index);

// The menu an Alt+letter key opens, or -1.
int MenuOfAltKey(const std::string& key);

// Asks about unsaved changes; true when the program may end.
bool MayQuit(Session& s);

}  // namespace vwk::designer
