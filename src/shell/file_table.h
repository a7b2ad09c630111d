// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's side of the file list's rows: a row as Qt text for the
// windows, and the window's scan switches turned into the core's options.
// The rows, their order and the folder scan live in the core
// (editor/file_rows, editor/folder_scan).
#pragma once

#include <QString>
#include <vector>

#include "editor/file_rows.h"
#include "editor/folder_scan.h"

// One row of the file list in Qt text, made from the core's row.
struct FileEntry {
    QString Folder;    // the folder holding the entry, with a trailing separator
    QString FileName;  // empty for folder entries and the parent entry
    QString Ext;       // upper-cased extension with its dot; empty for folders
    QString Caption;   // what the row shows

    static FileEntry Of(const sondrel::FileRow& row);
    bool IsFile() const { return !FileName.isEmpty(); }
    bool IsParent() const { return FileName.isEmpty() && Caption == QLatin1String(".."); }
    bool IsFolder() const { return FileName.isEmpty() && !IsParent(); }
    QString Path() const { return Folder + FileName; }
    bool operator==(const FileEntry&) const = default;
};

// File names are bytes on disk: the shell converts them the way Qt does for
// its own file access, so every name survives the round trip.
QString FromNative(const std::string& name);
std::string ToNative(const QString& name);

struct ScanOptions {
    bool showDirs = true;
    bool subfolders = false;              // btnSubFolders
    bool onlySelectedSubfolders = false;  // cbShowSelectedSubfolders
    // The formats whose "Show files" switch is off.
    std::vector<sondrel::TagFormat> hiddenFormats;
};

sondrel::FolderScanOptions CoreScanOptions(const ScanOptions& options);
