import QtQuick

Item {
    id: view
}
