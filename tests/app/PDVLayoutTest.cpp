// The sale screen at the smallest size the host gives it, in each of its stages.

#include "PDVFixture.h"

#include "../ui/LayoutCheck.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

class PDVLayoutTest : public PDVFixture {
protected:
    // Each caption of the payment panel sits right above its box.
    static void ExpectCaptionsByTheirBoxes(TformPDV& form) {
        int captions = 0;
        for (QLabel* label : form.pPagamento->findChildren<QLabel*>()) {
            QWidget* box = label->buddy();
            if (!box || !box->isVisible())
                continue;
            ++captions;
            const int gap = box->mapTo(&form, QPoint(0, 0)).y() -
                            (label->mapTo(&form, QPoint(0, 0)).y() + label->height());
            EXPECT_GE(gap, 0) << label->text().toStdString();
            EXPECT_LE(gap, 12) << label->text().toStdString();
        }
        EXPECT_EQ(captions, 3);
    }
};

TEST_F(PDVLayoutTest, EveryStageFitsTheSmallestSize) {
    StartServices();
    auto form = OpenScreen();
    form->setWindowState(Qt::WindowNoState);
    form->resize(800, 600);
    ASSERT_TRUE(ShowActive(*form));
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{}) << "entry";

    AddItem(*form, 1, 2);
    AddItem(*form, 2, 1);
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    form->FormKeyDown(Key::F3);
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{}) << "payment";
    ExpectCaptionsByTheirBoxes(*form);

    // A keyed card payment for part of the sale shows the grid at once.
    PayCard(*form, 1, 0, "20,00", "123");
    EXPECT_TRUE(form->ePagamentos->isVisible());
    EXPECT_EQ(form->ePagamentos->model()->headerData(0, Qt::Horizontal).toString().toStdString(),
              "Forma de Pagto.");
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{}) << "payment with the grid";
    ExpectCaptionsByTheirBoxes(*form);
    // The longest form and brand names in the grid, every value whole.
    PayCard(*form, 1, 1, "6,70", "456");
    ASSERT_EQ(form->tbPagamentos.RecordCount(), 2);
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{}) << "payment with two rows";
    EXPECT_FALSE(form->ePagamentos->horizontalScrollBar()->isVisible());

    PayCash(*form, "18,60");
    ASSERT_TRUE(NFCeIssued);
    EXPECT_EQ(LayoutFaults(*form), std::vector<std::string>{}) << "outcome";

    // The next sale's payment stage starts without the last sale's grid.
    Click(form->btClose);
    AddItem(*form, 2, 1);
    dialogs.QueueNo(); // "Deseja identificar o vendedor?"
    Press("eCodigo", Qt::Key_F3);
    EXPECT_FALSE(form->ePagamentos->isVisible());
    form->hide();
}

} // namespace
