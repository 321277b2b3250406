// The About box "FAbout": product, version, maker, and two links to the maker's web site.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

namespace tkv {

// A label that reads as a link: hand cursor, blue and underlined while the mouse is over it,
// a click opens the maker's home page.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHot(bool hot);
};

class TFAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFAbout(QWidget* parent = nullptr);

    QLabel* lbProduct;
    QLabel* lbVersion;
    QLabel* lbMaker;
    LinkLabel* lbMakerLink;
    LinkLabel* lbProductLink;
    QPushButton* btOK;
};

} // namespace tkv
