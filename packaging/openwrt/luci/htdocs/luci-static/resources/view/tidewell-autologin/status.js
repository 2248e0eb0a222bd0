'use strict';
'require view';
'require rpc';
'require uci';
'require poll';
'require ui';

// The state comes from procd (whether it runs an instance) and from what
// each daemon wrote of itself, both through the app's own plugin, in one
// call a refresh; nothing here guesses it from the log.
//
// Much of what a card shows comes from outside (the portal's answer in a
// daemon's status, a log line, a UCI value): every string goes into the page
// as a text node, in an array child. E() sets a lone string child as HTML.

var callStatus = rpc.declare({
	object: 'luci.tidewell-autologin',
	method: 'status',
	expect: { '': {} }
});

var callAct = rpc.declare({
	object: 'luci.tidewell-autologin',
	method: 'act',
	params: [ 'action', 'section' ],
	expect: { '': {} }
});

// What a kind of state looks like: its light's colour and a word beside
// it, so that colour is not the only sign.
var kinds = {
	online:   { color: '#2e7d32', word: _('Online') },
	starting: { color: '#1565c0', word: _('Starting') },
	offline:  { color: '#c62828', word: _('Offline') },
	quiet:    { color: '#6a1b9a', word: _('Quiet window') },
	waiting:  { color: '#ef6c00', word: _('Waiting for settings') },
	refused:  { color: '#ef6c00', word: _('Settings refused') },
	fault:    { color: '#c62828', word: _('Start-up failed') },
	paused:   { color: '#ef6c00', word: _('Waiting for the network') }
};

function light(color, word) {
	return E('span', { 'style': 'display:inline-flex;align-items:center;gap:.4em' }, [
		E('span', { 'style': 'display:inline-block;width:.8em;height:.8em;border-radius:50%;background:' + color }),
		E('strong', {}, [ word ])
	]);
}

// What the init script said of a login it did not start, in the page's
// terms (its log line gives the uci commands): "setup", "carrier",
// "no_network NETWORK", "no_address NETWORK", "no_mac NETWORK DEVICE",
// "unfit", "stopped".
function hintText(hint) {
	var words = String(hint || '').split(' ');
	switch (words[0]) {
	case 'setup':
		return _('Not started: fill in the account and the password under Settings, and tick "Enabled".');
	case 'carrier':
		return _('Not started: the carrier is not one the daemon knows; choose one under Settings.');
	case 'no_network':
		return _('Not started: there is no network "%s"; choose the login\'s network under Settings.').format(words[1] || '');
	case 'no_address':
		return _('Not started: the network "%s" has no IPv4 address yet; the login starts by itself once it has one.').format(words[1] || '');
	case 'no_mac':
		return _('Not started: the network "%s" has no MAC address; give the device IP and MAC under Settings.').format(words[1] || '');
	case 'unfit':
		return _('Not started: a setting holds a line break or begins or ends with a blank; correct it under Settings.');
	case 'stopped':
		return _('Stopped by hand: it stays stopped until you press "Start".');
	}
	return null;
}

return view.extend({
	load: function() {
		return Promise.all([
			uci.load('tidewell-autologin'),
			callStatus()
		]);
	},

	act: function(action, section) {
		return callAct(action, section || '').then(L.bind(function(res) {
			if (res && res.error)
				ui.addNotification(null, E('p', {}, [ res.error ]), 'danger');
			return this.refresh();
		}, this));
	},

	button: function(title, action, section, style) {
		return E('button', {
			'class': 'cbi-button ' + (style || 'cbi-button-action'),
			'click': ui.createHandlerFn(this, 'act', action, section)
		}, [ title ]);
	},

	// What a card shows now: whether procd runs the instance, what its
	// daemon says (where it does not run: the fault it ended with), why the
	// init script did not start it, and what student mode waits for.
	summary: function(section, status) {
		var name = section['.name'];
		var info = (status.sections || {})[name] || {};
		var state = info.state;
		var network = section.interface || 'wan';
		var missing = Array.isArray(status.networks) && status.networks.indexOf(network) < 0;
		var parts = [
			E('div', { 'style': 'display:flex;gap:1em;align-items:center;flex-wrap:wrap' }, [
				light(info.running ? '#2e7d32' : '#757575', info.running ? _('Running') : _('Not running')),
				E('span', {}, [ _('Network') + ': ' + network ]),
				missing ? E('em', {}, [ _('(there is no such network)') ]) : '',
				section.enabled == '1' ? '' : E('em', {}, [ _('Disabled') ])
			])
		];
		var hint = hintText(info.hint);
		if (state && (info.running || state.kind == 'fault')) {
			var kind = kinds[state.kind] || kinds.starting;
			parts.push(E('p', {}, [ light(kind.color, state.title || kind.word) ]));
			parts.push(E('p', {}, [ state.text || '' ]));
		}
		else if (info.running) {
			parts.push(E('p', {}, [ _('Starting…') ]));
		}
		else if (hint) {
			parts.push(E('p', {}, [ hint ]));
		}
		else if (info.said) {
			parts.push(E('p', {}, [ info.said ]));
		}
		// Student mode takes the clock only once NTP has set it (a router
		// has no battery for it), unless it is trusted.
		if (section.student_mode == '1' && uci.get('tidewell-autologin', 'global', 'trust_clock') != '1' && !status.clock_set)
			parts.push(E('p', { 'class': 'alert-message warning' }, [
				_('Student mode waits until NTP has set the clock: logins go on at night until then. If NTP cannot sync here and the clock keeps time through a power cut, set "Trust the clock" under Settings.') ]));
		return parts;
	},

	// A card for a section, made once: its summary is replaced on each
	// refresh, its log kept where the reader scrolled it.
	card: function(name) {
		var card = {
			summary: E('div', {}),
			log: E('pre', { 'style': 'max-height:16em;overflow:auto;white-space:pre-wrap;word-break:break-all' }, [ _('Loading…') ])
		};
		card.node = E('div', { 'class': 'cbi-section', 'data-section': name }, [
			E('h3', {}, [ name ]),
			card.summary,
			E('div', { 'class': 'cbi-section-actions', 'style': 'display:flex;gap:.5em' }, [
				this.button(_('Start'), 'start', name, 'cbi-button-apply'),
				this.button(_('Restart'), 'restart', name),
				this.button(_('Stop'), 'stop', name, 'cbi-button-reset')
			]),
			E('h4', {}, [ _('Recent log') ]),
			card.log
		]);
		return card;
	},

	fillLog: function(card, lines) {
		lines = Array.isArray(lines) ? lines : [];
		var text = lines.length ? lines.join('\n') : _('No log lines yet.');
		var pre = card.log;
		if (pre.textContent == text)
			return;
		var atBottom = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4 || pre.textContent == _('Loading…');
		pre.textContent = text;
		// Newest at the bottom, in view, unless the reader scrolled up; on
		// the first drawing, once the card is in the page.
		if (atBottom) {
			pre.scrollTop = pre.scrollHeight;
			if (!pre.scrollHeight)
				setTimeout(function() { pre.scrollTop = pre.scrollHeight; }, 0);
		}
	},

	draw: function(status) {
		var sections = uci.sections('tidewell-autologin', 'login');
		var seen = {};
		status = status || {};
		// Cards stay in the page from one refresh to the next (taken out
		// and put back, a log would lose where it was scrolled to).
		sections.forEach(L.bind(function(s) {
			var name = s['.name'];
			var card = this.cards[name];
			if (!card) {
				card = this.cards[name] = this.card(name);
				this.root.appendChild(card.node);
			}
			seen[name] = true;
			while (card.summary.firstChild)
				card.summary.removeChild(card.summary.firstChild);
			this.summary(s, status).forEach(function(part) { card.summary.appendChild(part); });
			this.fillLog(card, ((status.sections || {})[name] || {}).log);
		}, this));
		Object.keys(this.cards).forEach(L.bind(function(name) {
			if (!seen[name]) {
				this.root.removeChild(this.cards[name].node);
				delete this.cards[name];
			}
		}, this));
		this.empty.style.display = sections.length ? 'none' : '';
	},

	refresh: function() {
		return Promise.all([
			uci.load('tidewell-autologin'),
			callStatus()
		]).then(L.bind(function(data) {
			return this.draw(data[1]);
		}, this));
	},

	render: function(data) {
		this.cards = {};
		this.empty = E('p', {}, [ _('No login is set up yet: add one under Settings.') ]);
		this.root = E('div', { 'id': 'tidewell-status' }, [ this.empty ]);
		var view = E('div', {}, [
			E('h2', {}, [ _('Campus Network Login') ]),
			E('div', { 'class': 'cbi-map-descr' }, [
				_('What each login is doing, as its daemon says, refreshed every few seconds.') ]),
			E('div', { 'style': 'display:flex;gap:.5em;margin:1em 0' }, [
				this.button(_('Start all'), 'start', '', 'cbi-button-apply'),
				this.button(_('Restart all'), 'restart', ''),
				this.button(_('Stop all'), 'stop', '', 'cbi-button-reset')
			]),
			this.root
		]);
		this.draw(data[1]);
		poll.add(L.bind(this.refresh, this), 5);
		return view;
	},

	handleSaveApply: null,
	handleSave: null,
	handleReset: null
});
