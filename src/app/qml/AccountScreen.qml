import QtQuick
import Tarvex.Views.Account

// The account destination.
AccountView {
    required property Main main

    model: main.controller.account
}
