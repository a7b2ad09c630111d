// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the information window with the stream facts of the file the tag
// editor has just read, from the same read.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "editor/format_bridge.h"

class InfoWindow;

namespace shell {

// `fileName` is the row's name shown above the grid; `path` the file the
// bridge has just read, whose facts fill the rows. A file the bridge did not
// open (another extension) only names the file and empties the rows.
void ShowStreamInfo(InfoWindow* info, const sondrel::TagBridge& bridge, const QString& fileName,
                    const std::string& path);

// A byte count with a space between groups of three digits ("1 234 567").
QString GroupedSize(qint64 size);

}  // namespace shell
