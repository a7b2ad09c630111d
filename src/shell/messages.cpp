// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/messages.h"

#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

namespace shell {

namespace {

// The named texts the last applied language gave.
std::map<std::string, QString>& AppliedNamedTexts() {
    static std::map<std::string, QString> texts;
    return texts;
}

struct Listener {
    QPointer<QObject> receiver;
    std::function<void()> retell;
};

std::vector<Listener>& Listeners() {
    static std::vector<Listener> listeners;
    return listeners;
}

}  // namespace

sondrel::MessageTable& Messages() {
    return sondrel::ProgramMessages();
}

QString Message(int id) {
    return QString::fromStdString(Messages().Shown(id));
}

std::map<std::string, QString> BuiltInNamedTexts() {
    return {{"varRename", QObject::tr("New name:")},
            {"varRenameTitle", QObject::tr("Rename")},
            {"varSelected", QObject::tr("Selected: ")}};
}

QString NamedText(const std::string& key) {
    const auto& applied = AppliedNamedTexts();
    if (const auto it = applied.find(key); it != applied.end())
        return it->second;
    const auto builtIn = BuiltInNamedTexts();
    const auto it = builtIn.find(key);
    return it != builtIn.end() ? it->second : QString();
}

void SetNamedText(const std::string& key, const QString& text) {
    AppliedNamedTexts()[key] = text;
}

void NamedTextsChanged() {
    auto& listeners = Listeners();
    std::erase_if(listeners, [](const Listener& l) { return !l.receiver; });
    // A copy: a retelling may add or remove listeners.
    const std::vector<Listener> now = listeners;
    for (const Listener& l : now) {
        if (l.receiver)
            l.retell();
    }
}

void OnNamedTextsChanged(QObject* receiver, std::function<void()> retell) {
    auto& listeners = Listeners();
    std::erase_if(listeners, [](const Listener& l) { return !l.receiver; });
    listeners.push_back({receiver, std::move(retell)});
}

}  // namespace shell
