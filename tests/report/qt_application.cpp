// Rendering and widget tests need one QApplication for the whole program; GoogleTest's main
// does not make one, so a global environment does before the first test. The user's data
// folder points into a temporary folder, so saved copies never touch the real one.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        m_data = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_data->isValid());
        setenv("XDG_DATA_HOME", m_data->path().toUtf8().constData(), 1);
        static int argc = 1;
        static char name[] = "report_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        m_data.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QApplication> m_app;
};

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
