#include "ImportTools.h"

#include <foundation/BackgroundTask.h>
#include <foundation/FileManager.h>
#include <foundation/XMLParser.h>

std::shared_ptr<ImportTools> ImportTools::create() { return std::make_shared<ImportTools>(); }

void ImportTools::importXML(const std::string& path)
{
    // The task holds this object until the parse ends: nothing else keeps it while it reads.
    ns::BackgroundTask::run("XMLImport", [self = shared_from_this(), path] { (void)self->performImport(path); });
}

bool ImportTools::performImport(const std::string& path)
{
    m_strCurrentElement.clear();
    auto data = ns::FileManager::defaultManager().contentsAtPath(path);
    if (!data)
        return false;
    auto parser = ns::XMLParser::create(std::move(*data));
    parser->setDelegate(this);
    return parser->parse();
}

void ImportTools::parserDidStartElement(ns::XMLParser& parser, const std::string&, const std::string&, const std::string&,
    const ns::Value::Dictionary&)
{
    // Run as a task, a long file's parse stops at the next element once the task is cancelled.
    if (ns::BackgroundTask::currentTaskCancelled())
        parser.abortParsing();
}
