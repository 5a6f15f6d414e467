// Where the forms database goes next: the hand-overs of start-up, the
// resumption points of the error handler, and the ways the program ends.
#pragma once

namespace vwk {

enum class Next {
  kMainMenu,           // top of the main menu loop
  kDirectoryPrompt,    // the "Change Directory to:" input, frame not redrawn
  kApplicationDialog,  // the file dialog of Load Application
  kChooseForm,         // the form pick-list (application given on the command line)
  kOpenForm,           // open FormName (form given on the command line)
  kQuit,               // end: colours 7 on 0, screen cleared
  kReport,             // end: hand over to the report program
  kEnd,                // end at once (Escape from a form started from the command line)
};

// Thrown by "Abort" in the "Abort or Retry?" question: everything in
// progress is abandoned and the main menu is shown.
struct AbortToMainMenu {};

}  // namespace vwk
