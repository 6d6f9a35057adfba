// Not a test: takes screenshots of the export screen before, during and after an export, for
// a person to look at. Run under an X display (scripts/export-screenshots does it on Xvfb)
// with EXPORT_SHOT_DIR set; without it the case skips.
#include "tests/export/export_fixture.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace cmptest {
namespace {

using Screenshots = ExportScreenTest;

void grab(const std::string& dir, const char* name)
{
    QApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(QString::fromStdString(dir + "/" + name + ".png"));
}

TEST_F(Screenshots, BeforeDuringAndAfterAnExport)
{
    const char* dir = std::getenv("EXPORT_SHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "EXPORT_SHOT_DIR is not set";
    const std::string out = dir;
    // During the export call the UI thread waits in its local loop, painting the clip.
    relay().onCall = [out](const CallRelay::Call& call) {
        if (call.method == "SetExporta")
            std::system(("import -window root " + out + "/during.png").c_str());
    };
    runExport([&] {
        form()->move(120, 80);
        grab(out, "before");
        clearAndType("medAgrupFilial", "2");
        focus("depDtIni");
        pickCodes({"0002", "0005"});
        click("sbtFilialDest");
        click("rbtTodasPeri");
        grab(out, "chosen");
        answerPreview(true, [&](hostfw::GridDialog&) { grab(out, "preview"); });
        ui().alertAnswers.push_back(hostfw::alFirstButton);
        click("sbtImportExport");
        grab(out, "after");
        EXPECT_TRUE(errors().empty());
    });
}

// The preview of a run the server refuses, with its reason, at the dialog's own size.
TEST_F(Screenshots, PreviewWithARefusedDestination)
{
    const char* dir = std::getenv("EXPORT_SHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "EXPORT_SHOT_DIR is not set";
    const std::string out = dir;
    runExport([&] {
        pickCodes({"0002", "0012"});
        click("sbtFilialDest");
        click("rbtTodasPeri");
        answerPreview(false, [&](hostfw::GridDialog& preview) {
            QApplication::processEvents();
            preview.grab().save(QString::fromStdString(out + "/preview-refused.png"));
        });
        click("sbtImportExport");
    });
}

} // namespace
} // namespace cmptest
