#pragma once

#include <QStringList>

// The program's arguments as the application receives them: in order, without the program
// name, each decoded from UTF-8. One that is not valid UTF-8 keeps its place as an empty
// string rather than arriving with replacement characters the user never typed.
QStringList argumentsFromUtf8(int argc, const char *const *argv);
