// Prescription photos: one file per prescription under the data folder's
// "prescriptions" folder, its path kept in the prescription row. Every path
// is built from a checked id and one of three file types; a stored path is
// used only when it has exactly that shape and stays inside the folder. A new
// photo is written to a temporary file and moved into place only after the
// save commits. Callers hold the database mutex; the files are theirs while
// they do.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "db/chosen_path.h"
#include "db/connection.h"

namespace tillane {

// True for lower-case hyphenated UUID text (8-4-4-4-12 hex digits).
bool is_uuid_text(const std::string& s);

// "prescriptions/<id>.<type>" when `stored` is exactly that for a UUID id and
// a type of png, webp or jpg; otherwise none.
std::optional<std::string> checked_photo_path(const std::string& stored, const std::string& id);

// A photo decoded, checked and written to a temporary file. The temporary is
// removed when the object goes unless publish() moved it into place.
class StagedPhoto {
 public:
  StagedPhoto(ReplacingFile file, std::string relative) : file_(std::move(file)), relative_(std::move(relative)) {}

  // The path stored in the row: "prescriptions/<id>.<type>".
  const std::string& relative() const { return relative_; }
  // Renames the temporary onto the final name; call after COMMIT. False when
  // the rename failed (the temporary is then removed).
  bool publish();

 private:
  std::optional<ReplacingFile> file_;
  std::string relative_;
};

// Reads a data URL, checks its size and that the bytes are a PNG, WebP or
// JPEG image, and writes them to a temporary file beside their final name.
// Invalid "The image could not be read." or "The image is larger than 15 MB.
// Take a smaller photo."; Io when the folder or the file cannot be written.
StagedPhoto stage_prescription_photo(const std::filesystem::path& data_dir, const std::string& id,
                                     const std::string& image_data);

// Deletes a photo file the row no longer points at; call after COMMIT. A path
// of the wrong shape, or one leading out of the folder, is left alone.
void remove_prescription_photo(const std::filesystem::path& data_dir, const std::string& stored,
                               const std::string& id);

// The photo as a data URL, or none when there is no usable photo.
std::optional<std::string> prescription_image(db::Db& db, const std::filesystem::path& data_dir,
                                              const std::string& id);

}  // namespace tillane
