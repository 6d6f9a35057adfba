#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QToolButton>

#include <functional>

namespace hostfw {

// The host's flat tool-bar button: auto-raised, its hint is the tool tip, a tag number and a
// glyph with a normal and a greyed disabled look.
class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    // Painted glyphs for the usual commands, so the tool bars need no image files.
    enum class Glyph {
        None, Include, Change, Delete, Search, Verify, Cancel, Confirm, Print, Help, Close,
        Calculate, Export, Lookup,
        CalculateMonth, // one calendar page
        CalculateYear   // a pile of pages
    };

    explicit TButtonFlat(QWidget* parent = nullptr);
    TButtonFlat(const QString& objectName, const QString& hint, Glyph glyph,
                QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString hint() const { return m_hint; }
    // The tool tip is the hint, with the key that also runs the button when there is one.
    void setHint(const QString& hint);
    void setKey(const QKeySequence& key);
    QKeySequence key() const { return m_key; }

    void setGlyph(Glyph glyph);
    // A glyph from an image; the disabled look is derived from it (greyed).
    void setGlyph(const QPixmap& normal);
    Glyph glyph() const { return m_glyph; }

    // Run inside runGuarded on every click (in addition to the clicked signal).
    std::function<void()> onClick;

    // The painted icon of a glyph, with its Normal and Disabled pixmaps.
    static QIcon glyphIcon(Glyph glyph, int size = 20);
    // A tool tip naming the key that runs the command too: "Confirmar (Ctrl+Enter)".
    static QString hintWithKey(const QString& hint, const QKeySequence& key);

protected:
    // A button that takes the focus (not the tool-bar default) is run with Enter as with Space.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void handleClicked();
    int m_tag = 0;
    Glyph m_glyph = Glyph::None;
    QString m_hint;
    QKeySequence m_key;
};

} // namespace hostfw
