import QtQuick
import Tarvex.Views.Updates

// The update sheet's content.
UpdateSheet {
    required property Main main

    controller: main.updates
    website: main.controller.website
}
