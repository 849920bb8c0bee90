import QtQuick
import QtQuick.Controls
import Tarvex.Controls
import Tarvex.Views.Account

// The account screen: a header, then either the sign-in panel floating in the middle of the
// visible area or the signed-in account card, the notices, the clean-up controls, and the
// confirmations for signing this computer or another login client out.
Item {
    id: screen
    required property AccountViewModel model

    readonly property real sidePadding: model.sidePadding(width)
    readonly property bool signedIn: model.hasIdentity

    Rectangle {
        anchors.fill: parent
        color: Design.readingSurface
    }

    PageHeader {
        id: header
        x: screen.sidePadding
        y: Design.narrowPagePadding
        width: screen.width - 2 * screen.sidePadding
        title: Lang.t("账户")
        subtitle: Lang.t("管理账户、会员与登录设备。")
    }

    Rectangle {
        id: divider
        y: header.y + header.height + 24
        width: screen.width
        height: 1
        color: Design.separator
    }

    Flickable {
        id: scroller
        objectName: "accountScroller"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: screen.width
        contentWidth: width
        contentHeight: holder.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Item {
            id: holder
            // Signed out, the panel (with 48 points below it) is centred in what is left of the
            // visible height; when that is too little it simply starts at the top.
            readonly property real minimumBox: screen.model.signedOutMinimumHeight(
                                                   scroller.height, screen.sidePadding)
            readonly property real box: Math.max(minimumBox, content.implicitHeight + 48)
            width: scroller.width
            height: screen.signedIn ? content.implicitHeight + 48
                                    : box + 2 * screen.sidePadding

            Column {
                id: content
                objectName: "accountContent"
                width: screen.signedIn
                       ? Math.min(920, holder.width - 2 * screen.sidePadding)
                       : Math.min(460, holder.width - 2 * screen.sidePadding)
                x: screen.signedIn ? screen.sidePadding : (holder.width - width) / 2
                y: screen.signedIn
                   ? 24
                   : screen.sidePadding + (holder.box - content.implicitHeight - 48) / 2
                spacing: Design.spacingLarge

                SignInPanel {
                    visible: !screen.signedIn
                    width: content.width
                }

                AccountCard {
                    visible: screen.signedIn
                    width: content.width
                }

                Repeater {
                    model: screen.model.notices
                    delegate: Row {
                        required property string modelData
                        objectName: "notice"
                        readonly property string text: Lang.t(modelData)
                        width: content.width
                        spacing: Design.spacingMedium
                        Icon {
                            symbol: "info.circle"
                            size: 16
                            color: Design.secondaryText
                            Accessible.ignored: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width - 28
                            text: parent.text
                            font: Design.secondary
                            color: Design.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Column {
                    objectName: "cleanupControls"
                    visible: screen.model.hasPendingCleanup
                    width: content.width
                    spacing: Design.spacingLarge
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Design.separator
                    }
                    Row {
                        width: parent.width
                        spacing: Design.spacingMedium
                        Icon {
                            symbol: "exclamationmark.triangle"
                            size: 16
                            color: Design.warning
                            Accessible.ignored: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "cleanupWarning"
                            width: parent.width - 28
                            text: Lang.t(screen.model.cleanupWarning)
                            font: Design.secondary
                            color: Design.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                    ActionRow {
                        available: content.width
                        ActionButton {
                            objectName: "cleanupRetryButton"
                            size: ActionButton.Large
                            text: Lang.t("重试清理登录")
                            symbol: "arrow.clockwise"
                            enabled: screen.model.cleanupRetryEnabled
                            onClicked: screen.model.retryCleanup()
                        }
                        ActionButton {
                            objectName: "devicesButton"
                            size: ActionButton.Large
                            text: Lang.t("查看网站设备")
                            symbol: "arrow.up.forward.app"
                            onClicked: screen.model.openDevices()
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "localRecordsNote"
                    visible: screen.signedIn
                    width: content.width
                    text: Lang.t("本机文字记录保留在此 Mac，不会因登录或退出自动同步。")
                    font: Design.caption
                    color: Design.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The sign-in panel, in every phase of the controller while no account is shown.
    component SignInPanel: Column {
        id: panel
        objectName: "signInPanel"
        spacing: Design.spacingExtraLarge

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            Accessible.ignored: true
            BusyIndicator {
                objectName: "panelProgress"
                anchors.fill: parent
                visible: screen.model.showsProgress
                running: visible
                palette.dark: Design.secondaryText
                palette.text: Design.secondaryText
            }
            Icon {
                objectName: "panelIcon"
                anchors.centerIn: parent
                visible: !screen.model.showsProgress
                symbol: screen.model.panelSymbol
                size: 40
                color: Design.secondaryText
            }
        }

        Column {
            width: panel.width
            spacing: Design.spacing
            Text {
                textFormat: Text.PlainText
                objectName: "panelTitle"
                width: parent.width
                text: Lang.t(screen.model.panelTitle)
                font: Design.displayTitle
                color: Design.primaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Text {
                textFormat: Text.PlainText
                objectName: "panelSubtitle"
                visible: screen.model.panelSubtitle !== ""
                width: parent.width
                text: Lang.t(screen.model.panelSubtitle)
                font: Design.secondary
                color: Design.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Text {
            textFormat: Text.PlainText
            width: panel.width
            text: Lang.t("最多登录两个客户端，新登录会退出最早登录的客户端。")
            font: Design.caption
            color: Design.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ActionRow {
            objectName: "waitingActions"
            visible: screen.model.panelActions === AccountViewModel.PanelActions.waiting
            anchors.horizontalCenter: parent.horizontalCenter
            available: panel.width
            centred: true
            ActionButton {
                objectName: "reopenButton"
                size: ActionButton.Large
                text: Lang.t("重新打开浏览器")
                symbol: "arrow.up.forward.app"
                role: ActionButton.Primary
                enabled: screen.model.canReopenBrowser
                onClicked: screen.model.reopenBrowser()
            }
            ActionButton {
                objectName: "cancelButton"
                size: ActionButton.Large
                text: Lang.t("取消登录")
                symbol: "xmark"
                onClicked: screen.model.cancelLogin()
            }
        }

        ActionRow {
            objectName: "signInActions"
            // Decided from the model, not from the buttons shown: a hidden row's buttons all
            // read as hidden, so a row hidden once would never come back.
            visible: screen.model.panelActions === AccountViewModel.PanelActions.signIn
                     && (screen.model.offersSignIn || screen.model.offersSignInRetry)
            anchors.horizontalCenter: parent.horizontalCenter
            available: panel.width
            centred: true
            ActionButton {
                objectName: "signInButton"
                size: ActionButton.Large
                visible: screen.model.offersSignIn
                text: Lang.t("在浏览器中登录")
                symbol: "arrow.up.forward.app"
                role: ActionButton.Primary
                onClicked: screen.model.login()
            }
            RefreshButton {
                visible: screen.model.offersSignInRetry
            }
        }

        StoredActions {
            visible: screen.model.panelActions === AccountViewModel.PanelActions.stored
            width: panel.width
        }
    }

    component RefreshButton: ActionButton {
        objectName: "refreshButton"
        size: ActionButton.Large
        text: Lang.t(screen.model.refreshLabel)
        symbol: "arrow.clockwise"
        enabled: screen.model.canRetry
        onClicked: screen.model.retry()
    }

    // The actions on a stored session: retry or membership first, then signing this computer
    // out, and the note that membership is managed on the website.
    component StoredActions: Column {
        id: stored
        objectName: "storedActions"
        spacing: Design.spacingMedium
        ActionRow {
            available: stored.width
            ActionButton {
                objectName: "storedRetryButton"
                size: ActionButton.Large
                visible: screen.model.storedRetryFirst
                text: Lang.t("重试获取账户")
                symbol: "arrow.clockwise"
                role: ActionButton.Primary
                enabled: screen.model.canRetry
                onClicked: screen.model.retry()
            }
            ActionButton {
                objectName: "membershipButton"
                size: ActionButton.Large
                text: Lang.t("管理会员")
                symbol: "arrow.up.forward.app"
                role: screen.model.storedRetryFirst ? ActionButton.Secondary
                                                    : ActionButton.Primary
                onClicked: screen.model.openMembership()
            }
            RefreshButton {
                visible: !screen.model.storedRetryFirst
            }
            ActionButton {
                objectName: "logoutButton"
                size: ActionButton.Large
                text: Lang.t("退出此 Mac")
                symbol: "rectangle.portrait.and.arrow.right"
                onClicked: screen.model.requestLogout()
            }
        }
        Text {
            textFormat: Text.PlainText
            width: stored.width
            text: Lang.t("会员管理会在网站打开，请确认浏览器中的账号。")
            font: Design.caption
            color: Design.secondaryText
            wrapMode: Text.Wrap
        }
    }

    // The signed-in account: who it is, the membership and allowance, the login clients and the
    // stored-session actions.
    component AccountCard: Column {
        id: card
        objectName: "accountCard"
        spacing: Design.spacingLarge

        Row {
            width: card.width
            spacing: Design.spacingLarge
            Rectangle {
                width: 72
                height: 72
                radius: height / 2
                Accessible.ignored: true
                border.width: 1
                border.color: Design.faded(Design.primaryText, 0.06)
                gradient: Gradient {
                    GradientStop { position: 0; color: Design.faded(Design.brandGradientStart, 0.16) }
                    GradientStop { position: 0.5; color: Design.faded(Design.brandGradientMiddle, 0.20) }
                    GradientStop { position: 1; color: Design.faded(Design.brandGradientEnd, 0.12) }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "avatarLetter"
                    anchors.centerIn: parent
                    text: screen.model.avatarLetter
                    font.family: Design.body.family
                    font.pixelSize: 30
                    font.weight: Font.Medium
                    color: Design.primaryText
                }
            }
            Column {
                width: card.width - 72 - 16
                spacing: Design.spacingSmall
                Text {
                    textFormat: Text.PlainText
                    objectName: "accountTitle"
                    width: parent.width
                    text: screen.model.accountTitle
                    font: Design.detailTitle
                    color: Design.primaryText
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                TextEdit {
                    textFormat: TextEdit.PlainText
                    objectName: "accountEmail"
                    visible: screen.model.hasEmail
                    width: parent.width
                    text: screen.model.email
                    font: Design.secondary
                    color: Design.secondaryText
                    readOnly: true
                    selectByMouse: true
                    selectionColor: Design.textSelection
                    wrapMode: TextEdit.Wrap
                }
                Row {
                    objectName: "accountStatus"
                    visible: !screen.model.summaryBusy
                    spacing: Design.spacingSmall
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: screen.model.statusPositive ? "checkmark.circle" : "info.circle"
                        size: 14
                        color: screen.model.statusPositive ? Design.live : Design.secondaryText
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: Lang.t(screen.model.statusKey)
                        font: Design.caption
                        color: screen.model.statusPositive ? Design.live : Design.secondaryText
                    }
                }
            }
        }

        Row {
            objectName: "summaryProgress"
            visible: screen.model.summaryBusy
            topPadding: Design.spacing
            bottomPadding: Design.spacing
            spacing: Design.spacingMedium
            // The style's indicator is drawn for its own size; a small one is that one scaled.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                Accessible.ignored: true
                BusyIndicator {
                    anchors.centerIn: parent
                    scale: 20 / implicitWidth
                    running: parent.visible
                    palette.dark: Design.secondaryText
                    palette.text: Design.secondaryText
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Lang.t("正在更新账户信息…")
                font: Design.secondary
                color: Design.secondaryText
            }
        }

        AccountPanel {
            objectName: "membershipPanel"
            visible: !screen.model.summaryBusy
            featured: true
            width: card.width
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Lang.t("会员与额度")
                font: Design.caption
                color: Design.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                objectName: "membershipTitle"
                width: parent.width
                text: screen.model.membershipTitle
                font: Design.control
                color: Design.primaryText
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                objectName: "allowance"
                width: parent.width
                text: screen.model.allowance
                font.family: Design.body.family
                font.pixelSize: screen.model.allowanceProminent ? 36 : 26
                font.weight: Font.DemiBold
                color: Design.primaryText
                wrapMode: Text.Wrap
            }
            Column {
                visible: screen.model.membershipDetails.length > 0
                width: parent.width
                spacing: Design.spacing
                Repeater {
                    model: screen.model.membershipDetails
                    delegate: Text {
                        textFormat: Text.PlainText
                        required property string modelData
                        objectName: "membershipDetail"
                        width: parent.width
                        text: modelData
                        font: Design.caption
                        color: Design.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        AccountPanel {
            objectName: "clientsPanel"
            width: card.width
            Text {
                textFormat: Text.PlainText
                objectName: "devicesCount"
                visible: screen.model.devicesLoaded
                width: parent.width
                text: screen.model.devicesCount
                font: Design.dialogTitle
                color: Design.primaryText
            }
            Repeater {
                model: screen.model.clients
                delegate: ClientRow {
                    required property var modelData
                    objectName: "client-" + modelData.id
                    client: modelData
                    width: parent.width
                    busy: screen.model.devicesBusy
                    onRevokeRequested: id => screen.model.requestRevoke(id)
                }
            }
            ActionButton {
                objectName: "loadClientsButton"
                size: ActionButton.Large
                visible: !screen.model.devicesLoaded
                text: Lang.t("查看登录客户端")
                symbol: "arrow.clockwise"
                enabled: !screen.model.devicesBusy
                onClicked: screen.model.loadLoginDevices()
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Lang.t("最多登录两个客户端，新登录会退出最早登录的客户端。此 Mac 与同电脑浏览器分别计数。")
                font: Design.caption
                color: Design.secondaryText
                wrapMode: Text.Wrap
            }
        }

        StoredActions {
            width: card.width
        }
    }

    ConfirmationDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        readonly property bool wanted: screen.model.confirmingLogout
        parent: Overlay.overlay
        title: Lang.t("退出此 Mac？")
        message: Lang.t("这会清除本机登录并尝试撤销此设备会话。浏览器登录和本机文字记录保留。")
        confirmLabel: Lang.t("退出此 Mac")
        confirmSymbol: "rectangle.portrait.and.arrow.right"
        onWantedChanged: wanted ? open() : close()
        onConfirmed: screen.model.confirmLogout()
        onDismissed: screen.model.dismissLogout()
    }

    ConfirmationDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        readonly property bool wanted: screen.model.confirmingRevoke
        parent: Overlay.overlay
        title: Lang.t("退出此客户端？")
        confirmLabel: Lang.t("退出客户端")
        confirmSymbol: "rectangle.portrait.and.arrow.right"
        onWantedChanged: wanted ? open() : close()
        onConfirmed: screen.model.confirmRevoke()
        onDismissed: screen.model.dismissRevoke()
    }
}
