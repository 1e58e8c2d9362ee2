// How the notepad flows open the notepad page without knowing its widgets.
#pragma once

struct Notepad;

class NotepadNavigation {
  public:
    virtual ~NotepadNavigation() = default;

    // Opens the notepad page on a notepad just read from the token; the page
    // owns it from now on.
    virtual void showNotepadPage(Notepad notepad) = 0;
};
