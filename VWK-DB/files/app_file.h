// The application file: a screen library of form screens and help screens,
// loaded whole into AppImage; its entry names are the candidate forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/files/db_state.h"

namespace vwk {

// Resizes AppImage from the file size (0..size/2 + 1; 0..0 when the file is
// missing) and loads the file's data part into it. Returns the load result.
// Error 6 for a file of 65,536 bytes or more. Unless db.ReadsOnly, a form
// change cut short in the application's folder is rolled back first (see
// form_change.h), so that no definition it moved aside is missing.
bool LoadApplication(DbState& db, std::string_view fileName);

// The form list: elements 0..n + 1 for the n = AppImage(0) entries, element
// i (1..n) the 8-character name of entry i (SCRNAMES); entries whose
// directory record lies outside the image stay empty. An entry count below 0
// counts as 0.
std::vector<std::string> FormList(const DbState& db);

}  // namespace vwk
