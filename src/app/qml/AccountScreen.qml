import QtQuick
import Tarvex.Views.Account

// The account destination.
AccountView {
    required property var main

    model: main.controller.account
}
