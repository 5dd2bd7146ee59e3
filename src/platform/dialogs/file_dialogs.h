// The file dialogs: open and save, each with and without a preview pane that
// the caller gives, over Qt's own (non-native) file dialog.
//
// A dialog works on a DialogRecord. It opens in InitialDir with the name that
// File holds up to its first NUL (trailing blanks dropped), shows the filters
// of Filter, and when the user chooses, writes its answer over the start of
// File and sets FilterIndex to the filter shown at closing:
//   one path without OFN_ALLOWMULTISELECT:  the full path, NUL
//   one path with OFN_ALLOWMULTISELECT:     the full path, NUL, NUL
//   several paths:                          the folder, NUL, each name and a NUL, NUL
// What File held behind the answer stays. An answer longer than MaxFile is a
// failure, as is a cancel: the dialog then gives false and leaves the record.
//
// Threads: the GUI thread only; a QApplication must exist.
#pragma once

#include <QString>
#include <cstdint>

class QFileDialog;

namespace FileDialogs {

// Flag bits of DialogRecord::Flags.
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;      // a save onto an existing file asks first
constexpr uint32_t OFN_HIDEREADONLY = 0x4;         // no read-only box (Qt shows none)
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;   // an open dialog takes several files
constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;      // the chosen file's folder must exist
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;     // the chosen files must exist
constexpr uint32_t OFN_EXPLORER = 0x80000;         // no meaning here
constexpr uint32_t OFN_LONGNAMES = 0x200000;       // no meaning here

struct DialogRecord {
  QString Filter;           // description, NUL, pattern, NUL, ...; patterns split by ';'
  int32_t FilterIndex = 0;  // 1-based; 0 shows the first filter as well
  QString File;             // the file buffer: initial name in, answer out
  int32_t MaxFile = 0;      // the longest answer that fits into File
  QString InitialDir;
  QString Title;
  uint32_t Flags = 0;
  QString DefExt;           // pattern form, "*.mid"; "" for none
};

// The four dialogs; tests put a fake in its place.
class DialogLayer {
 public:
  virtual ~DialogLayer() = default;
  virtual bool GetOpenFileName(DialogRecord& record) = 0;
  virtual bool GetSaveFileName(DialogRecord& record) = 0;
  virtual bool GetOpenFileNamePreview(DialogRecord& record) = 0;
  virtual bool GetSaveFileNamePreview(DialogRecord& record) = 0;
};

// What a preview dialog adds to Qt's dialog; nullptr adds nothing.
using PreviewPane = void (*)(QFileDialog& dialog);

// The layer over Qt's file dialog, whose preview dialogs add pane.
class QtDialogLayer : public DialogLayer {
 public:
  explicit QtDialogLayer(PreviewPane pane) : pane_(pane) {}
  bool GetOpenFileName(DialogRecord& record) override;
  bool GetSaveFileName(DialogRecord& record) override;
  bool GetOpenFileNamePreview(DialogRecord& record) override;
  bool GetSaveFileNamePreview(DialogRecord& record) override;

 private:
  const PreviewPane pane_;
};

}  // namespace FileDialogs
