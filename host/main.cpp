#include "host/host_app.h"
#include "host/host_locale.h"
#include "host/host_options.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // A write to a connection the server has just closed raises SIGPIPE, which would end the
    // program: cpp-httplib's client writes without MSG_NOSIGNAL and OpenSSL writes the socket
    // directly. Ignored before any thread or connection exists, the write fails instead and
    // the call reports it (or opens the connection again).
    std::signal(SIGPIPE, SIG_IGN);
    // The options first: --help and mistakes need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = hostfw::parseHostOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "erphost: %s\n%s", qPrintable(error),
                     qPrintable(hostfw::hostUsage()));
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(hostfw::hostUsage()), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("%s\n", qPrintable(hostfw::hostVersionText()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("erphost");
    QApplication::setApplicationDisplayName("Compras");
    if (!hostfw::installHostLocale(app))
        std::fputs("erphost: traduções do Qt (qt6-translations-l10n) não encontradas; "
                   "os diálogos do Qt ficam em inglês\n",
                   stderr);
    hostfw::HostApp host(*options);
    if (!host.start())
        return 1;
    return QApplication::exec();
}
