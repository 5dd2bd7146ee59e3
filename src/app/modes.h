// The headless modes; each takes the arguments behind its own option and
// returns the program's exit status.
#pragma once

#include <QStringList>

namespace App {

int RunDump(const QStringList& args);
int RunListDevices(const QStringList& args);
int RunPlay(const QStringList& args);
int RunRender(const QStringList& args);

}  // namespace App
