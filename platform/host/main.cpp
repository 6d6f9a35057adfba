/*
 * Turns the command line into options and runs the host under Qt's event loop; exit code 2 means
 * bad options, 1 a failed start.
 */
#include "platform/host/host_app.h"
#include "platform/host/host_options.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("erphost");
    QApplication::setApplicationDisplayName("Compras");

    QString error;
    // mid(1) drops the program name, so the parser sees only the options.
    const auto options = hostfw::parseHostOptions(app.arguments().mid(1), &error);
    if (!options) {
        std::fprintf(stderr, "erphost: %s\n%s", qPrintable(error),
                     qPrintable(hostfw::hostUsage()));
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(hostfw::hostUsage()), stdout);
        return 0;
    }
    hostfw::HostApp host(*options);
    if (!host.start())
        return 1;
    return QApplication::exec();
}
