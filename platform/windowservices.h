#pragma once

// What a drawing run needs from the window that holds its surface.
class WindowServices
{
public:
    virtual ~WindowServices() = default;

    // Shows everything drawn so far.
    virtual void Refresh() = 0;

    // Dispatches all pending events (clicks, focus changes, resizes, repaints) and returns.
    // Any handler of the window may run inside it, including one that unloads the window.
    // Returns false when the window has been unloaded, by this pump or an earlier one: the
    // caller must then stop at once and touch neither the window nor its surface again.
    [[nodiscard]] virtual bool DoEvents() = 0;
};
