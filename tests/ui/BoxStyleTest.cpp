#include "ui/BoxStyle.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Boxes of one size in the looks a screen gives them (empty, written, read-only, disabled),
// one of another size, and a spin box, whose own box takes its panel from the spin box.
class TBoxes {
public:
    explicit TBoxes(QStyle* style) {
        window_.resize(320, 260);
        auto* layout = new QVBoxLayout(&window_);
        Box(layout, "123,45", style);
        Box(layout, "", style);
        Box(layout, "1", style)->setReadOnly(true);
        Box(layout, "9,99", style)->setEnabled(false);
        Box(layout, "tall", style)->setMinimumHeight(40);
        auto* spin = new QSpinBox(&window_);
        spin->setValue(7);
        layout->addWidget(spin);
        if (style != nullptr)
            spin->findChild<QLineEdit*>()->setStyle(style);
        window_.show();
    }

    // The window as painted with the focus in the nth box.
    QImage Shot(int focused) {
        QApplication::setActiveWindow(&window_);
        boxes_.at(static_cast<size_t>(focused))->setFocus();
        QApplication::processEvents();
        return window_.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

private:
    QLineEdit* Box(QVBoxLayout* layout, const char* text, QStyle* style) {
        auto* box = new QLineEdit(QString::fromUtf8(text), &window_);
        if (style != nullptr)
            box->setStyle(style);
        layout->addWidget(box);
        boxes_.push_back(box);
        return box;
    }

    QWidget window_;
    std::vector<QLineEdit*> boxes_;
};

int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

TEST(BoxStyle, PaintsBoxesPixelForPixelAsTheApplicationStyle) {
    TBoxStyle style;
    TBoxes plain(nullptr);
    TBoxes styled(&style);
    // The focus moves between boxes of the same size: each look is drawn, then copied.
    for (const int focused : {0, 1, 2, 0, 4, 1}) {
        SCOPED_TRACE(focused);
        EXPECT_EQ(DifferingPixels(plain.Shot(focused), styled.Shot(focused)), 0);
    }
}

} // namespace
