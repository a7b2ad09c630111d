// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the windows compose at the moment they show them: the message
// table's entries by id and the named texts, in the language in force.
// Windows include this, never the language applier: the applier sets the
// texts and tells the windows through OnNamedTextsChanged, so neither
// side knows the other.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "appearance/language_file.h"

class QObject;

namespace shell {

// The message table of the running program (built-in texts until a language
// sets them), and the text a window shows for a message id.
sondrel::MessageTable& Messages();
QString Message(int id);

// The named texts ("varSelected", "varRename", "varRenameTitle"): the
// language in force gives them, the built-in English until one does.
std::map<std::string, QString> BuiltInNamedTexts();
QString NamedText(const std::string& key);

// For the language applier: a named text of the language just applied, and
// then one call telling every listener.
void SetNamedText(const std::string& key, const QString& text);
void NamedTextsChanged();
// Calls `retell` after each change of the named texts while `receiver`
// lives, for a window whose shown text starts with one.
void OnNamedTextsChanged(QObject* receiver, std::function<void()> retell);

}  // namespace shell
