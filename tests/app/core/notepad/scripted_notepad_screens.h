// The notepad's screens for tests: each answers from its script, and every
// screen opened is recorded with what it was opened on.
#pragma once

#include "core/ui/notepad_screens.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class ScriptedNotepadScreens : public NotepadScreens {
  public:
    // ---- Scripts, consumed front first ----
    std::deque<QString> tableNames;
    // Each record page's answer, made from the record and mode it opened on.
    std::deque<std::function<std::optional<NotepadRecord>(const NotepadRecord&, NotepadRecordMode)>>
        recordPages;
    std::deque<std::optional<NotepadRecordField>> newFields;
    // The policy the settings page closes with; absent: the one it opened with.
    std::optional<NotepadPolicyMode> settingsPolicy;

    // ---- Record ----
    struct RecordPageCall {
        NotepadRecord record;
        NotepadRecordMode mode;
    };
    std::vector<RecordPageCall> recordPageCalls;
    std::vector<int> newFieldNumbers;
    std::vector<std::pair<NotepadPolicyMode, int>> settingsCalls;
    std::vector<std::pair<NotepadRecord, bool>> templateEditorCalls;
    int aboutCalls = 0;

    QString askTableName() override {
        if (tableNames.empty()) {
            ADD_FAILURE() << "unscripted table name dialog";
            return {};
        }
        QString name = tableNames.front();
        tableNames.pop_front();
        return name;
    }

    std::optional<NotepadRecord> showRecordPage(const NotepadRecord& record,
                                                NotepadRecordMode mode) override {
        recordPageCalls.push_back({record, mode});
        if (recordPages.empty()) {
            ADD_FAILURE() << "unscripted record page";
            return NotepadRecord{};
        }
        auto page = recordPages.front();
        recordPages.pop_front();
        return page(record, mode);
    }

    std::optional<NotepadRecordField> askNewField(int number) override {
        newFieldNumbers.push_back(number);
        if (newFields.empty()) {
            ADD_FAILURE() << "unscripted field dialog";
            return std::nullopt;
        }
        auto field = newFields.front();
        newFields.pop_front();
        return field;
    }

    NotepadPolicyMode showNotepadSettings(NotepadPolicyMode policyMode, int cardVer) override {
        settingsCalls.emplace_back(policyMode, cardVer);
        return settingsPolicy.value_or(policyMode);
    }

    void showTemplateEditor(const NotepadRecord& record, bool damaged) override {
        templateEditorCalls.emplace_back(record, damaged);
    }

    void showAbout() override { ++aboutCalls; }
};
