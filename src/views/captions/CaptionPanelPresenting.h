#pragma once

namespace tarvex {

// The floating caption panel as the overlay controller and the overlay view drive it.
class CaptionPanelPresenting
{
public:
    virtual ~CaptionPanelPresenting() = default;

    // Puts the panel back on a screen if it is off every screen and brings it to the front
    // without taking the keyboard.
    virtual void show() = 0;
    // Takes the panel off the screen; it keeps its place, size and resize state.
    virtual void dismiss() = 0;
    // Fits the panel's height to what its content wants, unless the user has resized it.
    virtual void fitContent(double height) = 0;
    // Resizes by the user, relative to the frame at the start of the current gesture.
    virtual void resize(double widthDelta, double heightDelta) = 0;
    // Ends the current resize gesture.
    virtual void endResize() = 0;
};

} // namespace tarvex
