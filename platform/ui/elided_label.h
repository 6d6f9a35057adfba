#pragma once

#include <QLabel>

namespace hostfw {

// A one-line label that, given less room than its text needs, ends the text in "…" instead of
// cutting it mid-letter; text() stays whole (the caller usually puts it in the tool tip too).
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hostfw
