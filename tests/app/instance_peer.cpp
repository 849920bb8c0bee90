// Another launch of the application, as far as the single-instance check goes: claims the
// instance folder given as the first argument. When first, it prints "primary" and then one line
// per request that later launches hand over ("show" or the address), until it is killed. When
// not first, it hands over the second argument (an address, or nothing to show the window),
// prints "delivered" or "lost" and exits 0 or 1.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace tarvex;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    QTextStream out(stdout);
    SingleInstance instance(arguments.at(1));
    if (instance.claim() == SingleInstance::Role::primary) {
        QObject::connect(&instance, &SingleInstance::requested, [&](const auto &request) {
            out << (request ? request->toString() : QStringLiteral("show")) << Qt::endl;
        });
        out << "primary" << Qt::endl;
        return app.exec();
    }
    QObject::connect(&instance, &SingleInstance::delivered, [&](bool received) {
        out << (received ? "delivered" : "lost") << Qt::endl;
        app.exit(received ? 0 : 1);
    });
    instance.forward(arguments.size() > 2 ? SingleInstance::Request(QUrl(arguments.at(2)))
                                          : SingleInstance::Request());
    return app.exec();
}
