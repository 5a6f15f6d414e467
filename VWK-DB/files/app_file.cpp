#include "VWK-DB/files/app_file.h"

#include <algorithm>

#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/files.h"
#include "toolkit/screen_library.h"

namespace vwk {

bool LoadApplication(DbState& db, std::string_view fileName) {
  // A form change cut short may have moved a definition aside: it is put
  // back before the forms are listed or opened.
  if (!db.ReadsOnly) {
    try {
      RollBackChanges(db.pc.files, fileName);
    } catch (const DosError&) {  // a folder that cannot be listed holds no plan either
    }
  }
  const std::int32_t size = FSIZE(db.pc, fileName);
  if (size >= 65536) throw DosError(err::kOverflow);
  // Integer part rounded down: a missing file (-1) gives bounds 0..0.
  const int words = size < 0 ? -1 : size / 2;
  db.AppImage.assign(static_cast<std::size_t>(words) + 2, 0);
  return LOADIMG(db.pc, fileName, db.AppImage);
}

std::vector<std::string> FormList(const DbState& db) {
  const int stored = db.AppImage.empty() ? 0 : db.AppImage[0];
  const int n = std::max(0, stored);
  std::vector<std::string> list(static_cast<std::size_t>(n) + 2);
  SCRNAMES(list, db.AppImage);
  return list;
}

}  // namespace vwk
