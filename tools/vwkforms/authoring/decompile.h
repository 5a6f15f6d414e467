// Compiled files back to source text.
#pragma once

#include <string>

#include "tools/vwkforms/authoring/source.h"

namespace vwk::forms {

// The source text of a model (as ParseSource reads it).
std::string RenderSource(const Source& source);

// Decompiles a .VSL (with the .FRM files beside it), a .Psl or a .FRM (with
// the forms it links to) into a source that compiles back to the same bytes.
// Throws ToolError.
std::string DecompileFile(const std::string& path);

}  // namespace vwk::forms
