// The main of the widget and screen tests. The application lives on main's stack, so that it
// goes before Qt's own statics at exit; the user's data folder points into a temporary
// folder, so demo databases and saved report copies never touch the real one.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir data;
    if (!data.isValid()) {
        std::fprintf(stderr, "no temporary folder for the tests' data\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
