// One request to add a page is served at a time in the whole program: a toolbar's, while the main
// window's page dialogs are open for it, or the user's own, while the user's page add or modify
// dialog is open. The clipboard and the main window's dialogs serve one page. A request that finds
// the turn taken is refused at once; nothing waits for the turn.
#pragma once

class CAddRequestTurn {
public:
    // Takes the turn when it is free (any thread may take it, and it is given back by the one
    // that holds it).
    CAddRequestTurn();
    ~CAddRequestTurn();
    CAddRequestTurn(const CAddRequestTurn&) = delete;
    CAddRequestTurn& operator=(const CAddRequestTurn&) = delete;

    bool IsHeld() const { return m_bHeld; }
    // Gives the turn back before the holder's end, so that whoever is told the turn is over can
    // take it at once.
    void Release();

private:
    bool m_bHeld;
};
