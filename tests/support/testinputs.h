#ifndef TESTINPUTS_H
#define TESTINPUTS_H

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

// The files that tests, benchmarks and fuzzers read at run time, found in the build folder:
// the build copies there every file under tests/ that is not code, and the sample library
// (examples/samplelibrary), since the user the tests run as may not read the checkout. A file
// added under tests/ needs nothing more than this helper.

// The build's copy of the file or folder at this path in the checkout, e.g.
// "examples/samplelibrary/metadata/harbour-lanterns.xml" or "tests/connector/<folder>/<file>".
QString testInputPath(const QString& checkoutPath);

// Reads the copy of a file; fails saying which file and why (missing, unreadable).
::testing::AssertionResult readTestInput(const QString& checkoutPath, QByteArray& content);

// Succeeds when the copy of a folder can be listed and entered; fails saying why not.
::testing::AssertionResult testInputFolderIsReadable(const QString& checkoutPath);

#endif // TESTINPUTS_H
