/*
 * Sets up what an application test needs and checks at the end that the dialogs went as scripted.
 * A test queues its dialog answers and calls StartServices, with its own seed if it needs one,
 * before it opens a window that talks to the services.
 */
#pragma once

#include "StandinServices.h"

#include "app/UPrincipal.h"
#include "platform/Clock.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

// One test against fresh stand-in services seeded from app-seed.json (optionally changed),
// with a temporary drive C:, the scripted dialogs and "today" on 20 March 2019.
class AppFixture : public ::testing::Test {
protected:
    static nlohmann::json Seed() { return nlohmann::json::parse(ReadFileText(CORVID_APP_SEED)); }

    void SetUp() override {
        SetClock([] { return EncodeDateTime(2019, 3, 20, 10, 0, 0, 0); });
    }

    void TearDown() override {
        // An answer left over means that a dialog the test expected never opened.
        EXPECT_EQ(dialogs.Pending(), 0u) << "answers left unused";
        for (const std::string& fault : dialogs.Faults())
            ADD_FAILURE() << fault;
        ResetClock();
    }

    void StartServices(const nlohmann::json& seed = Seed()) {
        const std::filesystem::path file = drive.Root().parent_path() / "seed.json";
        std::ofstream(file) << seed.dump();
        services = std::make_unique<TStandinServices>(file);
        // The ini is made from the running services, so they start first; GetConfig then reads it.
        drive.WriteIni(TTestDrive::IniFor(*services));
        GetConfig();
    }

    // The main window as CallProc leaves it, listing March 2019.
    std::unique_ptr<TFormPrincipal> OpenList() {
        auto form = std::make_unique<TFormPrincipal>();
        form->PopulateIssuer();
        form->GetSalers();
        form->SetDates(EncodeDate(2019, 3, 1), EncodeDate(2019, 3, 31));
        form->GetNFCe();
        return form;
    }

    // Lists the rows in table order and leaves the cursor past the last one.
    static std::vector<int> Numbers(TMemTable& table) {
        std::vector<int> numbers;
        for (table.First(); !table.Eof(); table.Next())
            numbers.push_back(table.FieldByName("Numero").AsInteger());
        return numbers;
    }

    // Leaves the cursor on the row found. FAIL ends only this helper, so the calling test runs on.
    static void GoToNumber(TMemTable& table, int number) {
        for (table.First(); !table.Eof(); table.Next())
            if (table.FieldByName("Numero").AsInteger() == number)
                return;
        FAIL() << "no row " << number;
    }

    TTestDrive drive;
    std::unique_ptr<TStandinServices> services;
    TScriptedDialogs dialogs;
};
