// The one seam for every question the program puts to the user: message boxes, file
// and folder dialogs, and the result of modal dialogs. The wx layer shows them; tests
// install a ScriptedPrompt that answers from a script and records what was asked, so
// flows such as "close with unsaved changes → No" run without a display.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

class CDialog;

struct MessageRequest {
    UINT stringId = 0;     // the string resource shown, 0 for a literal text
    std::string text;      // the text as shown (placeholders already replaced)
    std::string caption;   // the window title: the application name
    UINT type = MB_OK;     // MB_* buttons | icon | default button
    UINT helpId = 0;
};

struct FileDialogRequest {
    enum class Mode { Open, Save, Folder };
    Mode mode = Mode::Open;
    std::string title;        // empty: the usual title
    std::string filter;       // "Beschreibung|*.wav;*.mp3|Alle Dateien (*.*)|*.*||"
    int filterIndex = 1;      // 1-based, as the Windows dialogs count
    std::string initialDir;
    std::string fileName;     // proposed name
    std::string defaultExt;   // without the dot; appended when the user typed none
    bool multiSelect = false;
    bool mustExist = false;
    bool overwritePrompt = false;
    // The answer: the chosen paths (one unless multi-select) and the filter chosen.
    std::vector<std::string> paths;
};

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // Returns IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE.
    virtual int ShowMessage(const MessageRequest& request) = 0;
    // True when the user chose; request.paths and request.filterIndex then hold the choice.
    virtual bool ShowFileDialog(FileDialogRequest& request) = 0;
    // Shows `dialog` modally and returns how it ended (IDOK, IDCANCEL, or the value
    // given to EndDialog); -1 when it could not be shown.
    virtual int RunModal(CDialog& dialog) = 0;
};

IUserPrompt& GetUserPrompt();
// Installs a prompt (null restores the built-in one, which answers nothing and
// declines every question). The caller keeps ownership.
void SetUserPrompt(IUserPrompt* prompt);

// The answer a message box gives when the user closes it without choosing
// (Escape): Cancel, No, Abort or OK, by its buttons.
int EscapeAnswer(UINT type);

// A file dialog's window title: the request's own, else the framework's text for opening
// or saving (the toolkit's defaults are English).
std::string FileDialogTitle(const FileDialogRequest& request);

// Answers from a script, in order, and records every question.
class ScriptedPrompt : public IUserPrompt {
public:
    enum class Kind { Message, File, Modal };
    struct Question {
        Kind kind;
        UINT id;           // string id, or the dialog's template id
        UINT type;         // message-box type (messages)
        std::string text;  // message text, or the file dialog's filter
        bool answered;     // false: nothing was scripted for it (or the kind did not match)
        int result;
    };

    ScriptedPrompt& AnswerMessage(int result);
    ScriptedPrompt& AnswerFile(std::vector<std::string> paths, int filterIndex = 1);
    ScriptedPrompt& CancelFile();
    // `before` may set the dialog's members the way the user's input would have.
    ScriptedPrompt& AnswerModal(int result, std::function<void(CDialog&)> before = {});
    ScriptedPrompt& AnswerModal(std::function<int(CDialog&)> answer);
    // Makes the dialog's window (headless) and lets `user` work it as the user would:
    // set controls, press buttons (SendMessage(WM_COMMAND, IDOK)); the dialog's own
    // EndDialog gives the answer.
    ScriptedPrompt& OperateModal(std::function<void(CDialog&)> user);
    // Message boxes with only an OK button are answered IDOK without a script entry
    // (they are still recorded). On by default.
    void SetAutoAcknowledge(bool on) { autoAck_ = on; }

    int ShowMessage(const MessageRequest& request) override;
    bool ShowFileDialog(FileDialogRequest& request) override;
    int RunModal(CDialog& dialog) override;

    const std::vector<Question>& Asked() const { return asked_; }
    // Questions that found no fitting answer in the script.
    int Unanswered() const;
    // Scripted answers not yet used.
    std::size_t Remaining() const { return script_.size(); }
    // The string ids of the message boxes shown, in order.
    std::vector<UINT> MessageIds() const;
    void Clear() {
        script_.clear();
        asked_.clear();
    }

private:
    struct Answer {
        Kind kind = Kind::Message;
        int result = 0;
        std::vector<std::string> paths;
        int filterIndex = 1;
        bool chosen = false;
        std::function<int(CDialog&)> modal;
    };
    bool Take(Kind kind, Answer* out);
    std::deque<Answer> script_;
    std::vector<Question> asked_;
    bool autoAck_ = true;
};
