/*
 * Shows, for an inspected track or movie, a read-only table of where its media data comes from.
 * The user can open selected sources as new movie documents or reveal file sources in the file
 * viewer. The constructor captures the data references once. view() builds the table lazily and
 * wires the pane in as its data source and action target, so every row index the table asks about
 * indexes that captured list. The factory makes one pane for each non-empty inspected object.
 */
#include "sources_pane.h"

#include "pane_views.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/media.h"

#include <cfloat>

MVPSourcesPane::MVPSourcesPane(const MVPInspectedObject& object, std::shared_ptr<HXBundle> bundle, MVPPaneHost* host)
    : selectFileInFileViewer(MVPSelectFileInFileViewer)
    , _bundle(std::move(bundle))
    , _host(host)
{
    // A track takes its references from its media, which may be absent and leave the list empty;
    // otherwise the movie's own references are used.
    if (object.isTrack()) {
        if (const auto& media = object.track()->media())
            _dataRefs = media->dataReferences();
    } else if (object.movie()) {
        _dataRefs = object.movie()->dataReferences();
    }
    // A movie opened by its URL reads from this program's copy of it: the list shows, opens and reveals
    // the location instead.
    for (auto& ref : _dataRefs)
        ref = ref.sourceReference();
}

std::shared_ptr<HXView> MVPSourcesPane::view()
{
    // Built once and cached; later calls return the same view, so handlers and the data source are
    // registered only once.
    if (_view)
        return _view;
    _view = std::make_shared<HXView>(HXRect { {}, { 544, 255 } });
    _view->setAutoresizesSubviews(true);
    _table = MVPMakeTable(_view, HXRect { { 8, 40 }, { 528, 207 } }, { "name", "source" },
        { MVPLocalizedString(_bundle, "name"), MVPLocalizedString(_bundle, "source") });
    _table->setAllowsMultipleSelection(true);
    // The list names where the media lives; a double click or Return opens the selected rows.
    for (const auto& column : _table->tableColumns())
        column->setEditable(false);
    // shared_from_this requires that the pane is already owned by a shared_ptr, as the factory's
    // make_shared does; otherwise it throws std::bad_weak_ptr.
    auto self = shared_from_this();
    _table->setDataSource(std::dynamic_pointer_cast<MVPSourcesPane>(self));
    _table->setTarget(self);
    _table->setDoubleAction("open:");
    // The handlers capture the raw pane pointer; they are reached through the table's double
    // action and the button's action set here.
    setActionHandler("open:", [this](HXObject* sender) { open(sender); });
    setActionHandler("reveal:", [this](HXObject* sender) { reveal(sender); });

    auto button = MVPMakePushButton(HXRect { { 8, 8 }, { 140, 24 } }, MVPLocalizedString(_bundle, "Show in Folder"));
    button->setTarget(self);
    button->setAction("reveal:");
    _view->addSubview(button);
    _table->reloadData();
    return _view;
}

HXSize MVPSourcesPane::maxViewSize()
{
    // No upper bound on either axis, so the host may grow the pane freely.
    return { FLT_MAX, FLT_MAX };
}

std::string MVPSourcesPane::kindName(const MVDataReference& ref) const
{
    // The Other and None kinds fall through to the localized "Unknown".
    const char* kind = "Unknown";
    switch (ref.kind()) {
    case MVDataReference::Kind::File: kind = "File"; break;
    case MVDataReference::Kind::URL: kind = "URL"; break;
    case MVDataReference::Kind::Memory: kind = "Handle"; break;
    case MVDataReference::Kind::Other:
    case MVDataReference::Kind::None: break;
    }
    return MVPLocalizedString(_bundle, kind);
}

// Picks the first non-empty of file path, URL text and MIME type, and finally the localized kind
// name; a URL reference with no file path, for example, shows its relative URL string.
std::string MVPSourcesPane::sourceForReference(const MVDataReference& ref) const
{
    std::string file = ref.referenceFilePath();
    if (!file.empty())
        return file;
    if (auto url = ref.referenceURL())
        return url->relativeString();
    if (!ref.MIMEType().empty())
        return ref.MIMEType();
    return kindName(ref);
}

// Prefers the reference's own name, then the file's display name (the last path component, so
// "/movies/clip.mov" gives "clip.mov"), then the last component of a URL, and else a localized
// "Unavailable".
std::string MVPSourcesPane::nameForReference(const MVDataReference& ref) const
{
    if (!ref.name().empty())
        return ref.name();
    std::string file = ref.referenceFilePath();
    if (ref.kind() == MVDataReference::Kind::File && !file.empty())
        return HXFileManager::defaultManager().displayNameAtPath(file);
    if (ref.kind() == MVDataReference::Kind::URL) {
        if (auto url = ref.referenceURL()) {
            std::string last = HXString::lastPathComponent(url->relativeString());
            if (!last.empty())
                return last;
        }
    }
    return MVPLocalizedString(_bundle, "Unavailable");
}

void MVPSourcesPane::open(HXObject*)
{
    if (!_table || !_host)
        return;
    // Each selected row in range opens its own document; rows past the captured list are skipped.
    for (long row : _table->selectedRowIndexes()) {
        if (row >= 0 && size_t(row) < _dataRefs.size())
            _host->createMovieDocumentWithDataRef(_dataRefs[size_t(row)], true);
    }
}

void MVPSourcesPane::reveal(HXObject*)
{
    if (!_table || !selectFileInFileViewer)
        return;
    // Only references with a file path can be revealed; URL, memory and other rows are skipped
    // without notice.
    for (long row : _table->selectedRowIndexes()) {
        if (row < 0 || size_t(row) >= _dataRefs.size())
            continue;
        std::string file = _dataRefs[size_t(row)].referenceFilePath();
        if (!file.empty())
            selectFileInFileViewer(file);
    }
}

long MVPSourcesPane::numberOfRowsInTableView(HXTableView&)
{
    return long(_dataRefs.size());
}

HXPropertyList MVPSourcesPane::objectValueForTableColumn(HXTableView&, HXTableColumn* column, long row)
{
    // Out-of-range rows, a null column and any column identifier other than the two created in
    // view() give an empty string.
    if (!column || row < 0 || size_t(row) >= _dataRefs.size())
        return HXPropertyList(std::string());
    const auto& ref = _dataRefs[size_t(row)];
    if (column->identifier() == "source")
        return HXPropertyList(sourceForReference(ref));
    if (column->identifier() == "name")
        return HXPropertyList(nameForReference(ref));
    return HXPropertyList(std::string());
}

std::shared_ptr<MVPPropertyInspector> MVPSourcesPaneFactory::propertyInspectorForObject(const MVPInspectedObject& object)
{
    if (!object)
        return nullptr;
    return std::make_shared<MVPSourcesPane>(object, bundle(), host());
}
