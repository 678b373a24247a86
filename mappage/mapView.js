// The map of Tessaly's map pages: a Web Mercator view of raster map tiles from the page's tile
// server, over a latitude/longitude grid with labels and a scale bar that shows wherever no tile
// is at hand, the recording's track and the vehicle's position, dragged with the mouse and
// zoomed with the wheel (or a double click). The viewer drives it through the global functions
// at the end; each page starts it with its datum (how WGS84 positions map to the page's map
// coordinates and back) and its tile source.
var MapView = (function () {
    'use strict';

    var MIN_ZOOM = 1, MAX_ZOOM = 20, TILE = 256;
    var EARTH_CIRCUMFERENCE = 40075016.686;  // metres at the equator
    var MARKER_RADIUS = 9;                     // pixels: the white ring around the position's dot

    var canvas, ctx, datum;
    var view = {x: 0.5, y: 0.5, zoom: 1};     // centre in world units (0..1), zoom level
    var track = null;                          // {values, n, points, box, steepest, color, width, alpha}
    var marker = null;                         // {x, y} in world units
    var layer = null;                          // {x, y, zoom}: the view the track layer was drawn at
    var surface = null;                        // {canvas, ctx}: the track layer, kept for the next track
    var drag = null;
    // A track was fitted while the map had no room (its window collapsed to a pixel, as the
    // viewer keeps it until a position is shown): it is fitted again once the map has its size,
    // unless the view was zoomed in between.
    var fitPending = false;

    function scale() { return TILE * Math.pow(2, view.zoom); }
    function clampLat(lat) { return Math.max(-85.05112878, Math.min(85.05112878, lat)); }
    function worldX(lon) { return (lon + 180) / 360; }
    function worldY(lat) {
        var s = Math.sin(clampLat(lat) * Math.PI / 180);
        return 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI);
    }
    function lonOf(x) { return x * 360 - 180; }
    function latOf(y) { return (2 * Math.atan(Math.exp(Math.PI * (1 - 2 * y))) - Math.PI / 2) * 180 / Math.PI; }
    function screenX(x) { return (x - view.x) * scale() + canvas.width / 2; }
    function screenY(y) { return (y - view.y) * scale() + canvas.height / 2; }
    function unitX(px) { return view.x + (px - canvas.width / 2) / scale(); }
    function unitY(py) { return view.y + (py - canvas.height / 2) / scale(); }
    function keepInWorld() {
        view.zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, view.zoom));
        view.x = Math.max(-0.5, Math.min(1.5, view.x));
        view.y = Math.max(0, Math.min(1, view.y));
    }

    // Numbers in the page's argument forms: '%f' texts or numbers; NaN for anything else.
    function number(v) { return typeof v === 'number' ? v : parseFloat(String(v)); }

    // ---- the track: "lon,lat|lon,lat|..." in decimal degrees
    // A long drive has tens of thousands of fixes and every script operation a fix costs counts,
    // so the text is read by one split, join and JSON.parse, and the fixes stay in degrees (of
    // the page's map): only the points a drawing at some zoom needs are projected, once for
    // that zoom (pointsAt).
    function parseTrack(text) {
        var values = null;
        try {
            values = JSON.parse('[' + text.split('|').join(',') + ']');
        } catch (e) {
            values = null;
        }
        var r = null;
        if (!values || values.length % 2 !== 0) {
            // A text the quick path refuses: each point on its own, bad ones left out.
            values = [];
            var parts = text.split('|');
            for (var k = 0; k < parts.length; k++) {
                var pair = parts[k].split(',');
                if (pair.length >= 2)
                    values.push(parseFloat(pair[0]), parseFloat(pair[1]));
            }
            values = validOnly(values);
        } else if (values.length) {
            // JSON has no NaN, so the ranges tell whether every pair is a position.
            r = ranges(values);
            if (!(r.west >= -180 && r.east <= 180 && r.south >= -90 && r.north <= 90)) {
                values = validOnly(values);
                r = null;
            }
        }
        var parsed = {values: values, n: values.length / 2, points: null, steepest: 1,
                      box: {x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity}};
        if (!parsed.n)
            return parsed;
        if (datum.identity !== true) {
            if (datum.toMapAll) {
                datum.toMapAll(values, values.length);
            } else {
                for (var j = 0; j < values.length; j += 2) {
                    var p = datum.toMap(values[j], values[j + 1]);
                    values[j] = p[0];
                    values[j + 1] = p[1];
                }
            }
            r = null;
        }
        if (!r)
            r = ranges(values);
        parsed.box = {x0: worldX(r.west), x1: worldX(r.east), y0: worldY(r.north), y1: worldY(r.south)};
        // How much more a degree of latitude may span than one of longitude, squared.
        var cosine = Math.cos(Math.min(85.05112878, Math.max(Math.abs(r.south), Math.abs(r.north))) * Math.PI / 180);
        parsed.steepest = 1 / (cosine * cosine);
        return parsed;
    }

    // The ranges of the longitudes and latitudes in values (longitude and latitude by turns).
    function ranges(values) {
        var west = values[0], east = west, south = values[1], north = south;
        for (var i = 2; i < values.length; i += 2) {
            var lon = values[i], lat = values[i + 1];
            if (lon < west) west = lon;
            else if (lon > east) east = lon;
            if (lat < south) south = lat;
            else if (lat > north) north = lat;
        }
        return {west: west, east: east, south: south, north: north};
    }

    // The pairs of values that are positions.
    function validOnly(values) {
        var kept = [];
        for (var i = 0; i + 1 < values.length; i += 2) {
            var lon = values[i], lat = values[i + 1];
            // Also false for NaN and the infinities.
            if (lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90)
                kept.push(lon, lat);
        }
        return kept;
    }

    // The track's points for a drawing at a zoom, in world units: a point closer than half a
    // pixel to the last one kept is left out (the last point always stays), and only the
    // others are projected. Kept for the zoom until the next is asked for.
    function pointsAt(zoom) {
        if (track.points && track.points.zoom === zoom)
            return track.points;
        var values = track.values, count = values.length, last = count - 2;
        // Half a pixel, as a distance in degrees of longitude, squared; latitudes weigh as
        // much more as they may at the track's highest latitude.
        var half = 0.5 * 360 / (TILE * Math.pow(2, zoom));
        var near = half * half, steep = track.steepest;
        var xs = [], ys = [];
        var sin = Math.sin, log = Math.log, PI = Math.PI, FOUR_PI = 4 * Math.PI;
        var LAT_LIMIT = 85.05112878;
        var lastLon = NaN, lastLat = NaN;
        for (var j = 0; j < count; j += 2) {
            var lon = values[j], lat = values[j + 1];
            var a = lon - lastLon, b = lat - lastLat;
            if (a * a + b * b * steep < near && j !== last)
                continue;
            lastLon = lon;
            lastLat = lat;
            // worldX and worldY, inline.
            var clamped = lat > LAT_LIMIT ? LAT_LIMIT : lat < -LAT_LIMIT ? -LAT_LIMIT : lat;
            var sn = sin(clamped * PI / 180);
            xs.push((lon + 180) / 360);
            ys.push(0.5 - log((1 + sn) / (1 - sn)) / FOUR_PI);
        }
        track.points = {zoom: zoom, x: xs, y: ys, n: xs.length};
        return track.points;
    }

    // Shows the whole track, not closer than zoom 17.
    function fitTrack() {
        var b = track.box;
        view.x = (b.x0 + b.x1) / 2;
        view.y = (b.y0 + b.y1) / 2;
        var w = Math.max(b.x1 - b.x0, 1e-9), h = Math.max(b.y1 - b.y0, 1e-9);
        var fit = Math.min(canvas.width * 0.8 / w, canvas.height * 0.8 / h) / TILE;
        view.zoom = Math.min(17, Math.floor(Math.log(fit) / Math.LN2));
        keepInWorld();
        fitPending = canvas.width < 2 || canvas.height < 2;
    }

    // The track layer: twice the window's size, centred on the view it was drawn at, reused
    // while dragging. Its canvas is kept from track to track and cleared (a new canvas is
    // clear already), as making one of that size costs more than drawing a long track.
    function drawLayer() {
        if (!track || track.n === 0) {
            layer = null;
            return;
        }
        var w = canvas.width * 2, h = canvas.height * 2;
        var g;
        if (!surface || surface.canvas.width !== w || surface.canvas.height !== h) {
            var c = document.createElement('canvas');
            c.width = w;
            c.height = h;
            surface = {canvas: c, ctx: c.getContext('2d')};
            g = surface.ctx;
        } else {
            g = surface.ctx;
            g.clearRect(0, 0, w, h);
        }
        var s = scale(), ox = w / 2 - view.x * s, oy = h / 2 - view.y * s;
        g.globalAlpha = track.alpha;
        g.strokeStyle = track.color;
        g.lineWidth = track.width;
        g.lineJoin = 'round';
        g.lineCap = 'round';
        g.beginPath();
        var points = pointsAt(view.zoom);
        var xs = points.x, ys = points.y, n = points.n;
        var lx = xs[0] * s + ox, ly = ys[0] * s + oy;
        g.moveTo(lx, ly);
        for (var i = 1; i < n; i++)
            g.lineTo(xs[i] * s + ox, ys[i] * s + oy);
        if (n === 1)
            g.lineTo(lx + 0.01, ly);
        g.stroke();
        layer = {x: view.x, y: view.y, zoom: view.zoom};
    }

    function layerFits() {
        if (!layer || layer.zoom !== view.zoom)
            return false;
        var s = scale();
        return Math.abs((layer.x - view.x) * s) <= canvas.width / 2 &&
               Math.abs((layer.y - view.y) * s) <= canvas.height / 2;
    }

    // ---- the tiles: 256-pixel Web Mercator tiles addressed by zoom, x and y in the page's map
    // coordinates (a page whose datum moves positions needs tiles drawn in that datum).
    // Only the tiles the view shows are asked for, nearest the centre first; one that leaves
    // the view before it arrives is let go, which cancels its load. While a tile loads, a held
    // tile of a lower zoom stands in for it, scaled (zooming out, the held tiles of the next
    // zoom); where none is held, the grid shows. A tile that failed is asked for again only
    // after a minute, so a server that is down or answers garbage costs one request a tile.
    var LOADING = 0, SHOWN = 1, FAILED = 2;
    var HELD_MAX = 100;        // decoded tiles kept, about 25 MB
    var RETRY_MS = 60000;
    var STAND_IN_LEVELS = 6;   // the lowest stand-in is 4 of its pixels wide
    var source = null;         // {url, subdomains, attribution, maxZoom}, or null: no tiles
    var held = {};             // 'z/x/y' -> {img, state, used, failedAt}
    var heldCount = 0;
    var frame = 0;             // counts the drawings; a tile's `used` is the last that drew it
    var tileStats = {requested: 0, loaded: 0, failed: 0, cancelled: 0};

    // The page's tile source, or null (no tiles) for a template without {z}, {x} and {y}, an
    // empty one, or a browser without pictures.
    function tileSource(given) {
        if (!given || typeof given.url !== 'string' || typeof Image !== 'function')
            return null;
        var url = given.url;
        if (url.indexOf('{z}') < 0 || url.indexOf('{x}') < 0 || url.indexOf('{y}') < 0)
            return null;
        var maxZoom = number(given.maxZoom);
        return {
            url: url,
            subdomains: String(given.subdomains || ''),
            attribution: String(given.attribution || ''),
            maxZoom: maxZoom >= 0 && maxZoom <= MAX_ZOOM ? Math.floor(maxZoom) : 18
        };
    }

    function fillIn(template, name, value) { return template.split('{' + name + '}').join(String(value)); }

    function tileUrl(z, x, y) {
        var url = fillIn(fillIn(fillIn(source.url, 'z', z), 'x', x), 'y', y);
        var subs = source.subdomains;
        // A tile always from the same sub-domain, so that caches find it again.
        return subs.length ? fillIn(url, 's', subs.charAt((x + y) % subs.length)) : url;
    }

    // A tile that arrived is drawn at once, and cheaply: the map is drawn again with everything
    // outside the tile's rectangle clipped away, which gives the pixels a whole drawing would
    // (the rest of the canvas already shows the same view).
    function drawArrived(z, x, y) {
        var n = Math.pow(2, z);
        var left = Math.round(screenX(x / n)), right = Math.round(screenX((x + 1) / n));
        var top = Math.round(screenY(y / n)), bottom = Math.round(screenY((y + 1) / n));
        if (right <= 0 || bottom <= 0 || left >= canvas.width || top >= canvas.height)
            return;
        ctx.save();
        ctx.beginPath();
        ctx.rect(left, top, right - left, bottom - top);
        ctx.clip();
        render();
        ctx.restore();
    }

    function request(key, z, x, y) {
        var entry = {img: new Image(), state: LOADING, used: frame, failedAt: 0};
        held[key] = entry;
        heldCount++;
        tileStats.requested++;
        entry.img.onload = function () {
            if (held[key] !== entry)
                return;
            if (entry.img.naturalWidth > 0 && entry.img.naturalHeight > 0) {
                entry.state = SHOWN;
                tileStats.loaded++;
                drawArrived(z, x, y);
            } else {
                entry.img.onerror();
            }
        };
        entry.img.onerror = function () {
            if (held[key] !== entry)
                return;
            entry.state = FAILED;
            entry.failedAt = Date.now();
            tileStats.failed++;
        };
        entry.img.src = tileUrl(z, x, y);
    }

    // Lets a tile go: an empty source cancels its load or gives its picture back at once, not
    // when the script engine gets round to collecting the image.
    function forget(key) {
        var entry = held[key];
        entry.img.onload = null;
        entry.img.onerror = null;
        entry.img.src = '';
        if (entry.state === LOADING)
            tileStats.cancelled++;
        delete held[key];
        heldCount--;
    }

    // After a drawing: loads of tiles it did not draw are cancelled, and beyond HELD_MAX the
    // tiles drawn longest ago are let go.
    function letGo() {
        var key, spare = [];
        for (key in held) {
            var entry = held[key];
            if (entry.used === frame)
                continue;
            if (entry.state === LOADING)
                forget(key);
            else
                spare.push(key);
        }
        if (heldCount <= HELD_MAX)
            return;
        spare.sort(function (a, b) { return held[a].used - held[b].used; });
        for (var i = 0; heldCount > HELD_MAX && i < spare.length; i++)
            forget(spare[i]);
    }

    // What stands in for tile (z, x, y) on the screen rectangle given: the nearest lower zoom's
    // tile that is held, else the held ones of the next zoom. True when something was drawn.
    function standIn(z, x, y, left, top, width, height) {
        for (var d = 1; d <= STAND_IN_LEVELS && d <= z; d++) {
            var parent = held[(z - d) + '/' + (x >> d) + '/' + (y >> d)];
            if (parent && parent.state === SHOWN) {
                parent.used = frame;
                var img = parent.img, part = 1 << d;
                var pw = img.naturalWidth / part, ph = img.naturalHeight / part;
                ctx.drawImage(img, (x - ((x >> d) << d)) * pw, (y - ((y >> d) << d)) * ph, pw, ph,
                              left, top, width, height);
                return true;
            }
        }
        var drew = false;
        if (z < source.maxZoom) {
            var midX = Math.round(left + width / 2), midY = Math.round(top + height / 2);
            for (var i = 0; i < 4; i++) {
                var child = held[(z + 1) + '/' + (2 * x + (i & 1)) + '/' + (2 * y + (i >> 1))];
                if (!child || child.state !== SHOWN)
                    continue;
                child.used = frame;
                var l = i & 1 ? midX : left, t = i >> 1 ? midY : top;
                var r = i & 1 ? left + width : midX, b = i >> 1 ? top + height : midY;
                ctx.drawImage(child.img, l, t, r - l, b - t);
                drew = true;
            }
        }
        return drew;
    }

    // Draws the tiles of the view, with stand-ins, and asks for those missing. True when
    // anything of a tile was drawn.
    function drawTiles() {
        // A collapsed map (the viewer keeps it at a pixel until a position is shown) needs none.
        if (!source || canvas.width < 2 || canvas.height < 2)
            return false;
        frame++;
        var z = Math.max(0, Math.round(Math.min(view.zoom, source.maxZoom)));
        var n = Math.pow(2, z), w = canvas.width, h = canvas.height;
        var x0 = Math.max(0, Math.floor(unitX(0) * n)), x1 = Math.min(n, Math.ceil(unitX(w) * n));
        var y0 = Math.max(0, Math.floor(unitY(0) * n)), y1 = Math.min(n, Math.ceil(unitY(h) * n));
        var now = Date.now(), wanted = [], drew = false;
        var centreX = view.x * n - 0.5, centreY = view.y * n - 0.5;
        for (var y = y0; y < y1; y++) {
            var top = Math.round(screenY(y / n)), bottom = Math.round(screenY((y + 1) / n));
            for (var x = x0; x < x1; x++) {
                var left = Math.round(screenX(x / n)), right = Math.round(screenX((x + 1) / n));
                var key = z + '/' + x + '/' + y, entry = held[key];
                if (entry && entry.state === FAILED && now - entry.failedAt > RETRY_MS) {
                    forget(key);
                    entry = undefined;
                }
                if (entry) {
                    entry.used = frame;
                    if (entry.state === SHOWN) {
                        ctx.drawImage(entry.img, left, top, right - left, bottom - top);
                        drew = true;
                        continue;
                    }
                } else {
                    var dx = x - centreX, dy = y - centreY;
                    wanted.push({key: key, x: x, y: y, far: dx * dx + dy * dy});
                }
                if (standIn(z, x, y, left, top, right - left, bottom - top))
                    drew = true;
            }
        }
        wanted.sort(function (a, b) { return a.far - b.far; });
        for (var i = 0; i < wanted.length; i++)
            request(wanted[i].key, z, wanted[i].x, wanted[i].y);
        letGo();
        return drew;
    }

    // The box of the source's attribution in the lower right corner, or null without one.
    function attributionBox() {
        var text = source.attribution;
        if (!text)
            return null;
        ctx.font = '10px sans-serif';
        var width = ctx.measureText(text).width;
        return {l: canvas.width - width - 8, t: canvas.height - 14, r: canvas.width, b: canvas.height};
    }

    // The source's attribution in that box, on a light band.
    function drawAttribution() {
        var b = attributionBox();
        if (!b)
            return;
        ctx.globalAlpha = 1;
        ctx.fillStyle = 'rgba(255, 255, 255, 0.75)';
        ctx.fillRect(b.l, b.t, b.r - b.l, b.b - b.t);
        ctx.fillStyle = '#333333';
        ctx.textAlign = 'right';
        ctx.textBaseline = 'bottom';
        ctx.fillText(source.attribution, b.r - 4, b.b - 2);
    }

    // ---- the picture
    var STEPS = [0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                 1, 2, 5, 10, 15, 30, 45, 90];

    function decimals(step) { return Math.max(0, Math.ceil(-Math.log(step) / Math.LN10 - 1e-9)); }
    function lonLabel(lon, d) { return Math.abs(lon).toFixed(d) + '\u00B0' + (lon < 0 ? 'W' : lon > 0 ? 'E' : ''); }
    function latLabel(lat, d) { return Math.abs(lat).toFixed(d) + '\u00B0' + (lat < 0 ? 'S' : lat > 0 ? 'N' : ''); }

    // The grid for the view: its step in degrees, the decimals of its labels and the shown
    // longitudes and latitudes.
    function gridOf() {
        var w = canvas.width, h = canvas.height;
        var degreesPerPixel = 360 / scale();
        var step = STEPS[STEPS.length - 1];
        for (var i = 0; i < STEPS.length; i++)
            if (STEPS[i] / degreesPerPixel >= 90) {
                step = STEPS[i];
                break;
            }
        return {step: step, d: decimals(step),
                west: Math.max(lonOf(unitX(0)), -180), east: Math.min(lonOf(unitX(w)), 180),
                north: latOf(Math.max(0, unitY(0))), south: latOf(Math.min(1, unitY(h)))};
    }

    function drawGridLines(grid) {
        var w = canvas.width, h = canvas.height, step = grid.step;
        ctx.lineWidth = 1;
        ctx.strokeStyle = 'rgba(70, 90, 110, 0.35)';
        ctx.beginPath();
        var lon, lat, p;
        for (lon = Math.ceil(grid.west / step) * step; lon <= grid.east; lon += step) {
            p = Math.round(screenX(worldX(lon))) + 0.5;
            ctx.moveTo(p, 0);
            ctx.lineTo(p, h);
        }
        for (lat = Math.ceil(grid.south / step) * step; lat <= grid.north; lat += step) {
            p = Math.round(screenY(worldY(lat))) + 0.5;
            ctx.moveTo(0, p);
            ctx.lineTo(w, p);
        }
        ctx.stroke();
    }

    // ---- the labels: each grid line's degrees beside it, longitudes along the top edge and
    // latitudes along the left one. A label never covers another, the scale bar, the
    // attribution or the marker, and lies wholly inside the canvas: it goes to the first free
    // place of a few beside its line, else it is left out. Boxes are {l, t, r, b} in canvas
    // pixels.
    var LABEL_FONT = '11px sans-serif', LABEL_HEIGHT = 11;
    var LABEL_GAP = 2;   // pixels kept free around what a label must not touch (its halo is 1.5)

    function grown(l, t, r, b) { return {l: l - LABEL_GAP, t: t - LABEL_GAP, r: r + LABEL_GAP, b: b + LABEL_GAP}; }
    function meets(p, q) { return p.l < q.r && q.l < p.r && p.t < q.b && q.t < p.b; }
    function inCanvas(b) { return b.l >= 0 && b.t >= 0 && b.r <= canvas.width && b.b <= canvas.height; }
    function firstHit(b, taken) {
        for (var i = 0; i < taken.length; i++)
            if (meets(b, taken[i]))
                return taken[i];
        return null;
    }

    // What the labels must leave free: the scale bar, the attribution's place and the marker's
    // disc, each with the gap around it. The attribution's place is kept free even while no
    // tile is drawn, so that a tile arriving (drawn clipped to its square) finds every label
    // where the last whole drawing put it.
    function labelObstacles() {
        var bar = scaleBar(), taken = [grown(bar.x - 6, bar.top, bar.right, bar.bottom)];
        var attribution = source ? attributionBox() : null;
        if (attribution)
            taken.push(grown(attribution.l, attribution.t, attribution.r, attribution.b));
        if (marker) {
            var x = screenX(marker.x), y = screenY(marker.y);
            taken.push(grown(x - MARKER_RADIUS, y - MARKER_RADIUS, x + MARKER_RADIUS, y + MARKER_RADIUS));
        }
        return taken;
    }

    // A longitude label along the top edge: right of its line, else left of it.
    function placeLonLabel(x, width, taken) {
        var places = [x + 3, x - 3 - width];
        for (var i = 0; i < places.length; i++) {
            var b = {l: places[i], t: 3, r: places[i] + width, b: 3 + LABEL_HEIGHT};
            if (inCanvas(b) && !firstHit(b, taken))
                return b;
        }
        return null;
    }

    // A latitude label at the left edge: above its line, else below it; where both are taken,
    // moved right along the line past what is in the way (the scale bar, a longitude label,
    // the marker), above it first.
    function placeLatLabel(y, width, taken) {
        var rows = [y - 2 - LABEL_HEIGHT, y + 2];
        for (var moving = 0; moving < 2; moving++) {
            for (var i = 0; i < rows.length; i++) {
                var b = {l: 3, t: rows[i], r: 3 + width, b: rows[i] + LABEL_HEIGHT};
                for (var tries = 0; inCanvas(b) && tries < 8; tries++) {
                    var hit = firstHit(b, taken);
                    if (!hit)
                        return b;
                    if (!moving)
                        break;
                    b.l = hit.r;
                    b.r = b.l + width;
                }
            }
        }
        return null;
    }

    // The labels; over tiles each gets a light halo, so that it stays readable on any street.
    function drawGridLabels(grid, overTiles) {
        var step = grid.step, d = grid.d;
        var taken = labelObstacles();
        ctx.globalAlpha = 1;
        ctx.fillStyle = '#46606e';
        ctx.font = LABEL_FONT;
        ctx.textBaseline = 'top';
        ctx.textAlign = 'left';
        if (overTiles) {
            ctx.strokeStyle = 'rgba(255, 255, 255, 0.85)';
            ctx.lineWidth = 3;
            ctx.lineJoin = 'round';
        }
        function label(text, place) {
            var b = place(ctx.measureText(text).width);
            if (!b)
                return;
            if (overTiles)
                ctx.strokeText(text, b.l, b.t);
            ctx.fillText(text, b.l, b.t);
            taken.push(grown(b.l, b.t, b.r, b.b));
        }
        var lon, lat;
        for (lon = Math.ceil(grid.west / step) * step; lon <= grid.east; lon += step) {
            var x = screenX(worldX(lon));
            label(lonLabel(Math.abs(lon) < step / 2 ? 0 : lon, d), function (width) {
                return placeLonLabel(x, width, taken);
            });
        }
        for (lat = Math.ceil(grid.south / step) * step; lat <= grid.north; lat += step) {
            var y = screenY(worldY(lat));
            label(latLabel(Math.abs(lat) < step / 2 ? 0 : lat, d), function (width) {
                return placeLatLabel(y, width, taken);
            });
        }
    }

    // The scale bar: about 100 pixels of a round distance at the view's centre, in the lower
    // left corner on a box from `top` to `bottom` and up to `right`.
    function scaleBar() {
        var metresPerPixel = EARTH_CIRCUMFERENCE * Math.cos(latOf(view.y) * Math.PI / 180) / scale();
        var target = metresPerPixel * 100, unit = Math.pow(10, Math.floor(Math.log(target) / Math.LN10));
        var metres = unit * (target >= 5 * unit ? 5 : target >= 2 * unit ? 2 : 1);
        var length = metres / metresPerPixel;
        var x = 12, y = canvas.height - 14;
        return {metres: metres, length: length, x: x, y: y,
                top: y - 18, bottom: y + 8, right: x + length + 6};
    }

    function drawScaleBar() {
        var bar = scaleBar();
        var metres = bar.metres, length = bar.length, x = bar.x, y = bar.y;
        ctx.fillStyle = 'rgba(255, 255, 255, 0.75)';
        ctx.fillRect(x - 6, y - 18, length + 12, 26);
        ctx.strokeStyle = '#202830';
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(x, y - 5);
        ctx.lineTo(x, y);
        ctx.lineTo(x + length, y);
        ctx.lineTo(x + length, y - 5);
        ctx.stroke();
        ctx.fillStyle = '#202830';
        ctx.font = '11px sans-serif';
        ctx.textAlign = 'center';
        ctx.textBaseline = 'bottom';
        ctx.fillText(metres >= 1000 ? metres / 1000 + ' km' : metres + ' m', x + length / 2, y - 3);
    }

    function drawMarker() {
        if (!marker)
            return;
        var x = screenX(marker.x), y = screenY(marker.y);
        ctx.globalAlpha = 1;
        ctx.beginPath();
        ctx.arc(x, y, MARKER_RADIUS, 0, Math.PI * 2);
        ctx.fillStyle = '#ffffff';
        ctx.fill();
        ctx.beginPath();
        ctx.arc(x, y, 6, 0, Math.PI * 2);
        ctx.fillStyle = '#1565c0';
        ctx.fill();
    }

    function render() {
        var w = canvas.width, h = canvas.height;
        ctx.globalAlpha = 1;
        ctx.fillStyle = '#e9eef0';
        ctx.fillRect(0, 0, w, h);
        var grid = gridOf();
        drawGridLines(grid);
        var tiled = drawTiles();
        drawGridLabels(grid, tiled);
        if (track && track.n) {
            if (!layerFits())
                drawLayer();
            var s = scale();
            ctx.drawImage(surface.canvas, (layer.x - view.x) * s - w / 2, (layer.y - view.y) * s - h / 2);
        }
        drawMarker();
        drawScaleBar();
        if (tiled)
            drawAttribution();
    }

    // ---- input
    function zoomAt(px, py, by) {
        var ux = unitX(px), uy = unitY(py);
        fitPending = false;
        view.zoom += by;
        keepInWorld();
        view.x = ux - (px - canvas.width / 2) / scale();
        view.y = uy - (py - canvas.height / 2) / scale();
        keepInWorld();
        render();
    }

    function listen() {
        canvas.addEventListener('mousedown', function (e) {
            if (e.button === 0)
                drag = {x: e.clientX, y: e.clientY};
        });
        canvas.addEventListener('mousemove', function (e) {
            if (!drag)
                return;
            view.x -= (e.clientX - drag.x) / scale();
            view.y -= (e.clientY - drag.y) / scale();
            keepInWorld();
            drag.x = e.clientX;
            drag.y = e.clientY;
            render();
        });
        canvas.addEventListener('mouseup', function () { drag = null; });
        canvas.addEventListener('wheel', function (e) {
            e.preventDefault();
            zoomAt(e.clientX, e.clientY, e.deltaY < 0 ? 1 : -1);
        });
        canvas.addEventListener('dblclick', function (e) { zoomAt(e.clientX, e.clientY, 1); });
        window.addEventListener('resize', function () {
            layer = null;
            if (fitPending && track && track.n)
                fitTrack();
            render();
        });
    }

    // ---- what the viewer calls
    var api = {
        initialize: function () {
            view = {x: worldX(0), y: worldY(20), zoom: 1};
            drag = null;
            fitPending = false;
            render();
        },
        removePolyLine: function () {
            track = null;
            layer = null;
            fitPending = false;
            render();
        },
        removePoint: function () {
            marker = null;
            render();
        },
        // lon, lat: decimal degrees as texts; (0, 0) takes the marker away. level -1 keeps the
        // zoom; another level from 1 to 20 is the zoom to show the position at. The view moves
        // to the position when it would leave the inner part of the map.
        MapMoveToAuto: function (lon, lat, level) {
            lon = number(lon);
            lat = number(lat);
            level = number(level);
            if (!isFinite(lon) || !isFinite(lat) || Math.abs(lon) > 180 || Math.abs(lat) > 90)
                return;
            if (lon === 0 && lat === 0) {
                marker = null;
                render();
                return;
            }
            var m = datum.toMap(lon, lat);
            marker = {x: worldX(m[0]), y: worldY(m[1])};
            if (level >= MIN_ZOOM && level <= MAX_ZOOM) {
                view.zoom = Math.round(level);
                fitPending = false;
            }
            var sx = screenX(marker.x), sy = screenY(marker.y);
            var mx = canvas.width * 0.15, my = canvas.height * 0.15;
            if (level >= MIN_ZOOM || sx < mx || sx > canvas.width - mx || sy < my || sy > canvas.height - my) {
                view.x = marker.x;
                view.y = marker.y;
                keepInWorld();
            }
            render();
        },
        // text: "lon,lat|lon,lat|..."; color: a CSS colour; width: pixels; alpha: 0..1.
        addPolyLine: function (text, color, width, alpha) {
            var parsed = parseTrack(String(text));
            width = number(width);
            alpha = number(alpha);
            parsed.color = typeof color === 'string' ? color : 'red';
            parsed.width = width > 0 && width < 100 ? width : 4;
            parsed.alpha = alpha >= 0 && alpha <= 1 ? alpha : 1;
            track = parsed;
            layer = null;
            if (track.n)
                fitTrack();
            render();
        },
        // The shown area in WGS84 decimal degrees, "west,north,east,south", stored in the
        // page's form field and returned.
        fnGetExtentWGS84: function () {
            var w = canvas.width, h = canvas.height;
            var nw = datum.fromMap(lonOf(unitX(0)), latOf(Math.max(0, unitY(0))));
            var se = datum.fromMap(lonOf(unitX(w)), latOf(Math.min(1, unitY(h))));
            var text = [nw[0], nw[1], se[0], se[1]].map(function (v) { return v.toFixed(6); }).join(',');
            var form = document.forms[document.forms.length - 1];
            if (form && form.elements.length)
                form.elements[0].value = text;
            return text;
        }
    };

    return {
        // Starts the map on a canvas with a datum {toMap(lon, lat), fromMap(x, y)} (with
        // identity: true when both give back what they are given, or toMapAll(values, count)
        // that moves the first count numbers of values, longitude and latitude by turns, in
        // place as toMap would) and a tile source {url, subdomains, attribution, maxZoom}, and
        // makes the viewer's calls global functions. The source's url is a template in which
        // {z}, {x} and {y} stand for the tile's zoom and column and row, and {s} for one of the
        // characters of subdomains; without a usable template the map has no tiles.
        start: function (target, pageDatum, tiles) {
            canvas = target;
            ctx = canvas.getContext('2d');
            datum = pageDatum;
            source = tileSource(tiles);
            for (var name in api)
                window[name] = api[name];
            listen();
            api.initialize();
            window.addEventListener('load', function () {
                if (window.Dashcam) {
                    try {
                        window.Dashcam.doc_load_complete();
                    } catch (e) {
                    }
                }
            });
        },
        view: function () { return {x: view.x, y: view.y, zoom: view.zoom}; },
        // How the tiles fared since the page started: loads asked for, arrived (and drawn),
        // failed and cancelled, and the tiles now loading and held for drawing.
        tiles: function () {
            var loading = 0, shown = 0;
            for (var key in held) {
                if (held[key].state === LOADING)
                    loading++;
                else if (held[key].state === SHOWN)
                    shown++;
            }
            return {requested: tileStats.requested, loaded: tileStats.loaded,
                    failed: tileStats.failed, cancelled: tileStats.cancelled,
                    loading: loading, shown: shown, source: source ? source.url : ''};
        }
    };
})();
