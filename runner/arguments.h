#pragma once

#include <QByteArray>
#include <QStringList>

// The program's arguments as the application receives them: in order, without the program
// name, each decoded from UTF-8. One that is not valid UTF-8 keeps its place as an empty
// string rather than arriving with replacement characters the user never typed.
QStringList argumentsFromUtf8(int argc, const char *const *argv);

// Whether the user started the program as a TV (the remote-control layouts, the window full
// screen): the option --tv among the arguments, or TIVALO_TV_MODE=1 in the environment
// (`tvModeVariable` is its value; any other value, or none, asks for nothing).
bool tvModeRequested(const QStringList &arguments, const QByteArray &tvModeVariable);
