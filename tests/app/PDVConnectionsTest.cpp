// The services are reached over one kept-alive connection each for whole sales.

#include "PDVFixture.h"

#include "models/Jobs.h"

namespace {

class PDVConnectionsTest : public PDVFixture {
protected:
    // The screen is hidden and destroyed before the base teardown, so the check for unused answers
    // and dialog faults also covers what closing does, and the clock is still fixed meanwhile. The
    // null check serves a test that ended before OpenScreen.
    void TearDown() override {
        if (form)
            form->hide();
        form.reset();
        PDVFixture::TearDown();
    }

    // Two items and cash, typed as an operator does; the NFC-e is issued.
    void SaleByKeys() {
        // Nothing is typed for quantity or price: Enter accepts what the boxes propose. Each Press
        // also checks the focus, so a changed box order fails here.
        for (const char* code : {"1", "2"}) {
            Type("eCodigo", code);
            Press("eCodigo", Qt::Key_Return);
            Press("eQuantidade", Qt::Key_Return);
            Press("ePreco", Qt::Key_Return);
            Press("eTotalItem", Qt::Key_Return);
        }
        // The answer must be queued before F3, which raises the question.
        dialogs.QueueNo(); // "Deseja identificar o vendedor?"
        Press("eCodigo", Qt::Key_F3);
        Press("ePagamento", Qt::Key_Down);
        Press("ePagamento", Qt::Key_Return);
        Press("eValor", Qt::Key_Return);
        EXPECT_NE(Shown(form->eDisplay).find("AUTORIZADA COM SUCESSO!"), std::string::npos);
        Click(form->btClose);
        EXPECT_EQ(Shown(form->eDisplay), "CAIXA LIVRE");
    }

    std::unique_ptr<TformPDV> form;
};

TEST_F(PDVConnectionsTest, TwoWholeSalesUseOneConnectionPerService) {
    StartServices();
    form = OpenScreen();
    ASSERT_TRUE(ShowActive(*form));

    SaleByKeys();
    EXPECT_EQ(services->Connections("backend"), 1u);
    EXPECT_EQ(services->Connections("jobs"), 1u);

    SaleByKeys();
    // The first sale sends 103, refused, and 104; the second sends 105. That makes three requests
    // but two records.
    EXPECT_EQ(JobParams("CreateNFCe").size(), 3u); // 103 is taken in the stand-in
    EXPECT_EQ(BackendWrites("POST", "/system/1007/loja01/nfce").size(), 2u);
    // Shows that many reads shared the one connection, so the count of 1 below means reuse.
    EXPECT_GT(services->Requests("backend", "GET").size(), 4u);
    EXPECT_EQ(services->Connections("backend"), 1u);
    EXPECT_EQ(services->Connections("jobs"), 1u);
}

} // namespace

namespace {

class PDVIssueIdleLimitTest : public PDVFixture {};

TEST_F(PDVIssueIdleLimitTest, ComesFromTheSettings) {
    const struct {
        const char* Section;
        int Idle;
        int Total;
    } cases[] = {
        {"[DFe]\r\nIssueIdleLimit=45\r\n", 45, TJobRequest::DefaultCreateNFCeTotalLimit},
        {"[DFe]\r\nIssueTotalLimit=120\r\n", TJobRequest::DefaultCreateNFCeIdleLimit, 120},
        {"", TJobRequest::DefaultCreateNFCeIdleLimit, TJobRequest::DefaultCreateNFCeTotalLimit},
    };
    for (const auto& c : cases) {
        StartServices(Seed(), c.Section);
        EXPECT_EQ(TJobRequest::CreateNFCeIdleLimit, c.Idle) << c.Section;
        EXPECT_EQ(TJobRequest::CreateNFCeTotalLimit, c.Total) << c.Section;
    }
    // The limits are static and outlive the test, so later tests in the same process need the
    // defaults back.
    TJobRequest::CreateNFCeIdleLimit = TJobRequest::DefaultCreateNFCeIdleLimit;
    TJobRequest::CreateNFCeTotalLimit = TJobRequest::DefaultCreateNFCeTotalLimit;
}

} // namespace
