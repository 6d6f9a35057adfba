#include <gtest/gtest.h>

#include <QApplication>

// The application lives on main's stack, so that it goes before Qt's own statics at exit.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
