#pragma once

#include <QLabel>

namespace hostfw {

// A label that, given less room than its text needs, ends the text in "…" instead of cutting
// it mid-letter; text() stays whole (the caller usually puts it in the tool tip too). With
// word wrap on it first takes the lines its room holds, and asks its layout for the height of
// them (height for width), so a short width gives a second line, not a cut.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The text as painted: the whole text where it fits, else ended in "…".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fits() const;
};

} // namespace hostfw
