/*
 * Implements the two free helpers and ScriptedPrompt, which keeps a queue of scripted answers
 * filled by the Answer, Cancel and Operate builders and a list of every question asked. Each Show
 * or Run call records a Question and takes the front answer only when its kind matches. A question
 * asked out of script order therefore takes nothing, stays unanswered, and gets the decline that
 * Escape or Cancel would give. The builders return the prompt, so a test can chain them before the
 * flow runs.
 */
#include "platform/ui/UserPrompt.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

std::string FileDialogTitle(const FileDialogRequest& request) {
    // The framework's titles of the open and save dialogs.
    constexpr UINT kOpenTitle = 61440, kSaveTitle = 61441;
    // A folder dialog never gets a framework title: with an empty request title it returns the
    // empty string.
    if (!request.title.empty() || request.mode == FileDialogRequest::Mode::Folder) return request.title;
    return LoadResString(request.mode == FileDialogRequest::Mode::Open ? kOpenTitle : kSaveTitle);
}

int EscapeAnswer(UINT type) {
    // Only the button bits count; any other button set with a Cancel button, such as Yes/No/Cancel
    // or OK/Cancel, falls to IDCANCEL.
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

ScriptedPrompt& ScriptedPrompt::AnswerMessage(int result) {
    Answer a;
    a.kind = Kind::Message;
    a.result = result;
    script_.push_back(std::move(a));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::AnswerFile(std::vector<std::string> paths, int filterIndex) {
    Answer a;
    a.kind = Kind::File;
    a.paths = std::move(paths);
    a.filterIndex = filterIndex;
    a.chosen = true;
    script_.push_back(std::move(a));
    return *this;
}

// A File entry whose chosen flag stays false: ShowFileDialog consumes it, counts the question as
// answered, records IDCANCEL and returns false.
ScriptedPrompt& ScriptedPrompt::CancelFile() {
    Answer a;
    a.kind = Kind::File;
    script_.push_back(std::move(a));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::AnswerModal(int result, std::function<void(CDialog&)> before) {
    Answer a;
    a.kind = Kind::Modal;
    a.modal = [result, before = std::move(before)](CDialog& d) {
        if (before) before(d);
        return result;
    };
    script_.push_back(std::move(a));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::AnswerModal(std::function<int(CDialog&)> answer) {
    Answer a;
    a.kind = Kind::Modal;
    a.modal = std::move(answer);
    script_.push_back(std::move(a));
    return *this;
}

ScriptedPrompt& ScriptedPrompt::OperateModal(std::function<void(CDialog&)> user) {
    return AnswerModal([user = std::move(user)](CDialog& d) { return d.RunModalWindowAs(user); });
}

bool ScriptedPrompt::Take(Kind kind, Answer* out) {
    // A question the script did not expect here takes nothing from it, so the test
    // sees exactly where the flow left the script.
    if (script_.empty() || script_.front().kind != kind) return false;
    *out = std::move(script_.front());
    script_.pop_front();
    return true;
}

int ScriptedPrompt::ShowMessage(const MessageRequest& request) {
    Question q{Kind::Message, request.stringId, request.type, request.text, true, 0};
    Answer a;
    // An OK-only box still consumes a Message entry when one is at the front; only otherwise is it
    // acknowledged without touching the script.
    if ((request.type & MB_TYPEMASK) == MB_OK && autoAck_ &&
        (script_.empty() || script_.front().kind != Kind::Message)) {
        q.result = IDOK;
    } else if (Take(Kind::Message, &a)) {
        q.result = a.result;
    } else {
        q.answered = false;
        // An unscripted box returns the Escape answer, e.g. IDNO for MB_YESNO, so the flow takes
        // its decline path.
        q.result = EscapeAnswer(request.type);
    }
    asked_.push_back(q);
    return q.result;
}

bool ScriptedPrompt::ShowFileDialog(FileDialogRequest& request) {
    Question q{Kind::File, 0, 0, request.filter, true, IDCANCEL};
    Answer a;
    bool chosen = false;
    if (Take(Kind::File, &a)) {
        chosen = a.chosen;
        if (chosen) {
            request.paths = a.paths;
            request.filterIndex = a.filterIndex;
            q.result = IDOK;
        }
    } else {
        q.answered = false;
    }
    asked_.push_back(q);
    return chosen;
}

int ScriptedPrompt::RunModal(CDialog& dialog) {
    Question q{Kind::Modal, dialog.GetTemplateId(), 0, std::string(), true, IDCANCEL};
    Answer a;
    // The question is recorded before its answer runs, so questions the dialog asks while it is
    // operated follow it in Asked(). The index is kept, not a reference, because those pushes may
    // reallocate asked_.
    std::size_t index = asked_.size();
    asked_.push_back(q);
    if (Take(Kind::Modal, &a)) {
        // An entry without a callable answers IDCANCEL.
        asked_[index].result = a.modal ? a.modal(dialog) : IDCANCEL;
    } else {
        asked_[index].answered = false;
    }
    return asked_[index].result;
}

int ScriptedPrompt::Unanswered() const {
    int n = 0;
    for (const Question& q : asked_)
        if (!q.answered) ++n;
    return n;
}

std::vector<UINT> ScriptedPrompt::MessageIds() const {
    std::vector<UINT> ids;
    for (const Question& q : asked_)
        if (q.kind == Kind::Message) ids.push_back(q.id);
    return ids;
}
