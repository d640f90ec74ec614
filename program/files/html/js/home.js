// Home page: categories, recommended and top-rated rows (desktop
// applications instead while the catalogue has no ratings), category
// browsing and keyword search, both paged by the program (12 a page).
(function () {
    "use strict";

    // The search box searches once typing pauses this long.
    var TYPING_PAUSE_MS = 150;

    var SORTS = [
        { key: "rating", label: SwcI18n.t("home.sort.rating") },
        { key: "name", label: SwcI18n.t("home.sort.name") },
        { key: "downloads", label: SwcI18n.t("home.sort.downloads") }
    ];

    // Where the page is: kept in the address's fragment, so returning from a
    // details page shows the same results.
    function readQuery() {
        var query = { view: "home", q: "", cat: -1, page: 1, sort: "downloads", dir: "desc" };
        var text = window.location.hash.replace(/^#/, "");
        if (!text)
            return query;
        try {
            var saved = JSON.parse(decodeURIComponent(text));
            if (typeof saved.q === "string") {
                query.q = saved.q;
                query.view = "browse";
            }
            if (typeof saved.cat === "number") {
                query.cat = saved.cat;
                query.view = "browse";
            }
            if (typeof saved.page === "number" && saved.page >= 1)
                query.page = Math.floor(saved.page);
            if (saved.sort === "rating" || saved.sort === "name" || saved.sort === "downloads")
                query.sort = saved.sort;
            if (saved.dir === "asc" || saved.dir === "desc")
                query.dir = saved.dir;
        } catch (e) {
            // A broken fragment shows the home view.
        }
        return query;
    }

    function writeQuery(query) {
        var state = query.view === "home" ? "" :
            "#" + encodeURIComponent(JSON.stringify({ q: query.q, cat: query.cat, page: query.page,
                                                      sort: query.sort, dir: query.dir }));
        if (window.history && window.history.replaceState)
            window.history.replaceState(null, "", window.location.pathname + window.location.search + state);
    }

    var initial = readQuery();

    SwcUi.start({
        data: {
            view: initial.view,
            query: initial,
            keywordInput: initial.q,
            typingTimer: null,
            searchSerial: 0,
            categories: [],
            recommended: [],
            topRated: [],
            desktopApps: [],
            homeLoaded: false,
            items: [],
            pager: SwcLogic.pagerOf(null),
            loading: false,
            // Offline with no medium: no catalogue to show, only the hint.
            // A new source reloads the page.
            noSource: false,
            error: null,
            actionError: null,
            sorts: SORTS,
            status: SwcUi.status,
            tasks: SwcUi.tasks
        },
        computed: {
            // The rows the task list shows, counted the same way.
            taskCount: function () { return SwcUi.taskCount(); },
            categoryTitle: function () {
                if (this.query.cat === -1)
                    return SwcI18n.t("home.allSoftware");
                for (var i = 0; i < this.categories.length; i++) {
                    if (this.categories[i].id === this.query.cat)
                        return this.categories[i].title;
                }
                return SwcI18n.t("home.category");
            }
        },
        methods: {
            reload: function () {
                var vm = this;
                SwcUi.attempt(vm, function () {
                    vm.loadCategories();
                    SwcUi.loadTasks();
                    if (vm.view === "home")
                        vm.loadHome();
                    else
                        vm.loadResults();
                });
            },
            loadCategories: function () {
                var list = SwcBridge.categories();
                var total = 0;
                var shown = [];
                for (var i = 0; i < list.length; i++) {
                    var count = SwcLogic.toNumber(list[i].count, 0);
                    if (count <= 0)
                        continue; // nothing to browse there
                    total += count;
                    shown.push({ id: SwcLogic.toNumber(list[i].id, 0), title: SwcI18n.category(list[i].title),
                                 count: count, icon: SwcUi.categoryIcon(list[i].title) });
                }
                // The program lists the newest category first; oldest first reads better.
                shown.sort(function (a, b) { return a.id - b.id; });
                shown.unshift({ id: -1, title: SwcI18n.t("home.allCategory"), count: total, icon: "img/cat-all.png" });
                this.categories = shown;
            },
            loadHome: function () {
                this.recommended = SwcBridge.recommended().slice(0, 10);
                // "评分最高" only of rated applications; while nothing is
                // rated, the applications people know instead. The
                // recommended ones are on the page already.
                this.topRated = SwcBridge.topRatedApps(12);
                this.desktopApps = this.topRated.length ? []
                    : SwcLogic.withoutSoftware(SwcBridge.desktopApps(12 + this.recommended.length),
                                               this.recommended).slice(0, 12);
                this.homeLoaded = true;
                this.askStatus(this.shownOnHome());
            },
            loadResults: function () {
                var q = this.query;
                this.loading = true;
                var page = SwcBridge.searchPage(q.cat, q.q, q.sort, q.dir, q.page);
                this.loading = false;
                this.showResults(page);
            },
            showResults: function (page) {
                var q = this.query;
                this.items = page.items;
                this.pager = SwcLogic.pagerOf(page);
                if (this.pager.total > 0 && this.pager.current !== q.page)
                    q.page = this.pager.current;
                writeQuery(q);
                this.askStatus(this.items);
                window.scrollTo(0, 0);
            },
            shownOnHome: function () {
                return this.topRated.concat(this.recommended, this.desktopApps);
            },
            askStatus: function (list) {
                var names = [];
                for (var i = 0; i < list.length; i++) {
                    if (names.indexOf(list[i].software) < 0)
                        names.push(list[i].software);
                }
                SwcBridge.askStatus(names);
            },
            show: function (changes) {
                var vm = this;
                vm.forgetTyping();
                for (var key in changes) {
                    if (changes.hasOwnProperty(key))
                        vm.query[key] = changes[key];
                }
                vm.view = "browse";
                vm.query.view = "browse";
                SwcUi.attempt(vm, function () { vm.loadResults(); });
            },
            goHome: function () {
                var vm = this;
                vm.forgetTyping();
                vm.view = "home";
                vm.query.view = "home";
                vm.query.q = "";
                vm.keywordInput = "";
                writeQuery(vm.query);
                SwcUi.attempt(vm, function () { vm.loadHome(); });
            },
            browse: function (categoryId) {
                this.keywordInput = "";
                this.show({ q: "", cat: categoryId, page: 1 });
            },
            browseSorted: function (sortKey) {
                this.keywordInput = "";
                this.show({ q: "", cat: -1, page: 1, sort: sortKey, dir: "desc" });
            },
            search: function (keyword) {
                var text = String(keyword).replace(/^\s+|\s+$/g, "");
                this.keywordInput = text;
                if (text === "")
                    return this.goHome();
                this.show({ q: text, cat: -1, page: 1 });
            },
            submitSearch: function () {
                this.search(this.keywordInput);
            },
            // Results as the user types: the search runs once typing pauses,
            // and only the answer to the latest keyword is shown.
            typed: function () {
                var vm = this;
                if (vm.typingTimer)
                    clearTimeout(vm.typingTimer);
                vm.typingTimer = setTimeout(function () {
                    vm.typingTimer = null;
                    vm.searchTyped(vm.keywordInput);
                }, TYPING_PAUSE_MS);
            },
            searchTyped: function (keyword) {
                var vm = this;
                var text = String(keyword).replace(/^\s+|\s+$/g, "");
                if (text === "") {
                    if (vm.view === "browse" && vm.query.q !== "")
                        vm.goHome();
                    return;
                }
                if (vm.view === "browse" && vm.query.q === text && vm.query.cat === -1)
                    return;
                var asked = ++vm.searchSerial;
                var q = vm.query;
                SwcBridge.searchPageLater(-1, text, q.sort, q.dir, 1, function (page) {
                    if (asked !== vm.searchSerial)
                        return; // a newer search was asked meanwhile
                    SwcUi.attempt(vm, function () {
                        vm.query.q = text;
                        vm.query.cat = -1;
                        vm.query.page = 1;
                        vm.view = "browse";
                        vm.query.view = "browse";
                        vm.showResults(page);
                    });
                }, function (error) {
                    if (asked === vm.searchSerial)
                        SwcUi.attempt(vm, function () { throw error; });
                });
            },
            // A search or a view asked for otherwise wins over one typed
            // before it.
            forgetTyping: function () {
                if (this.typingTimer)
                    clearTimeout(this.typingTimer);
                this.typingTimer = null;
                ++this.searchSerial;
            },
            sortBy: function (key) {
                var dir = this.query.sort === key && this.query.dir === "desc" ? "asc" : "desc";
                if (this.query.sort !== key && key === "name")
                    dir = "asc";
                this.show({ sort: key, dir: dir, page: 1 });
            },
            goPage: function (n) {
                this.show({ page: n });
            },
            details: function (item) {
                writeQuery(this.query);
                window.location.href = "view_software.html?software=" + encodeURIComponent(item.software);
            },
            codeOf: function (item) {
                var task = this.tasks.rows[item.software];
                return this.status.codes.hasOwnProperty(item.software) ? this.status.codes[item.software]
                    : SwcLogic.toNumber(item.softwareStatus, task ? 2 : 1);
            },
            taskOf: function (item) {
                return this.tasks.rows[item.software] || null;
            },
            act: function (action, item) {
                try {
                    this.actionError = null;
                    SwcUi.softwareAction(action, item.software, item.cversion);
                } catch (e) {
                    this.actionError = SwcUi.describe(e);
                }
            }
        },
        mounted: function () {
            try {
                this.noSource = SwcBridge.offlineState() === -1;
            } catch (e) {
                this.noSource = false;
            }
            this.reload();
        }
    }, {
        search: function (keyword) {
            window.app.search(keyword);
        },
        visibleNames: function () {
            var vm = window.app;
            var list = vm.view === "home" ? vm.shownOnHome() : vm.items;
            var names = [];
            for (var i = 0; i < list.length; i++)
                names.push(list[i].software);
            return names;
        }
    });
})();
