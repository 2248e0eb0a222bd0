// node views.js VIEW-FOLDER: loads the LuCI app's views as LuCI does (each
// file's source as the body of a function given LuCI's classes), with
// stand-ins for those classes, runs them, and prints what they did as JSON:
// the rpc calls declared, the form's sections and options with what their
// validators say to a table of values, and the status page drawn for a
// table of states. test_openwrt.py holds that to the init script, the ACL
// and the rpcd plugin.
'use strict';
const fs = require('fs');
const path = require('path');

const folder = process.argv[2];
const out = { declared: [], forms: {}, status: {}, markup: [] };

// A small DOM: enough for E() and what the views do with its nodes.
class Node {
	constructor(tag, attrs) {
		this.tag = tag;
		this.attrs = attrs || {};
		this.children = [];
		this.style = {};
		this.scrollTop = 0;
		this.scrollHeight = 0;
		this.clientHeight = 0;
		this._text = null;
	}
	get firstChild() { return this.children[0] || null; }
	appendChild(c) { this.children.push(c); return c; }
	removeChild(c) { this.children.splice(this.children.indexOf(c), 1); return c; }
	set textContent(t) { this.children = []; this._text = String(t); }
	get textContent() {
		return (this._text || '') + this.children.map(c => typeof c === 'string' ? c : c.textContent).join('');
	}
	text() {
		// What a reader sees: each element's text on a line of its own,
		// nothing of what is hidden.
		if (this.style.display === 'none')
			return '';
		const lines = this._text ? [this._text] : [];
		let run = '';
		for (const c of this.children) {
			if (typeof c === 'string') {
				run += c;
				continue;
			}
			if (run)
				lines.push(run);
			run = '';
			const t = c.text();
			if (t)
				lines.push(t);
		}
		if (run)
			lines.push(run);
		return lines.join('\n');
	}
}
// What HTML makes of a string, as a browser's innerHTML does: elements for
// its tags (each noted in out.markup, with its attributes), text with its
// references decoded. Enough to show that a page took text for markup.
const named = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
function decode(text) {
	return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);?/gi, (m, ref) => {
		if (ref[0] == '#')
			return String.fromCodePoint(parseInt(ref[1] == 'x' || ref[1] == 'X' ? ref.slice(2) : ref.slice(1), ref[1] == 'x' || ref[1] == 'X' ? 16 : 10) || 0xfffd);
		return named[ref.toLowerCase()] !== undefined ? named[ref.toLowerCase()] : m;
	});
}
function parseHTML(html, parent) {
	const open = [parent];
	const tag = /<(\/?)([a-zA-Z][^\s\/>]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
	let at = 0, m;
	const text = t => { if (t) open[open.length - 1].children.push(decode(t)); };
	while ((m = tag.exec(html)) !== null) {
		text(html.slice(at, m.index));
		at = tag.lastIndex;
		const name = m[2].toLowerCase();
		if (m[1]) {
			const i = open.map(n => n.tag).lastIndexOf(name);
			if (i > 0)
				open.length = i;
			continue;
		}
		const attrs = {};
		for (const a of m[3].matchAll(/([^\s=\/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))?/g))
			attrs[a[1].toLowerCase()] = a[2] ? decode(a[2].replace(/^["']|["']$/g, '')) : '';
		const n = new Node(name, attrs);
		out.markup.push({ tag: name, attrs });
		open[open.length - 1].children.push(n);
		if (!/^(img|br|hr|input|meta|link|source|wbr)$/.test(name) && !m[3].endsWith('/'))
			open.push(n);
	}
	text(html.slice(at));
}

// LuCI's E(tag, attrs, children): attrs may be left out; an element child
// is appended, an array's items are appended (elements) or made text nodes
// (anything else, as String() writes it), and a lone string or number is
// set as HTML (innerHTML).
function E(tag, attrs, children) {
	if (!(attrs instanceof Object) || Array.isArray(attrs)) { children = attrs; attrs = {}; }
	const n = new Node(tag, attrs);
	if (Array.isArray(children)) {
		for (const c of children)
			n.children.push(c instanceof Node ? c : String(c));
	}
	else if (children instanceof Node) {
		n.children.push(children);
	}
	else if (children !== null && children !== undefined) {
		parseHTML(String(children), n);
	}
	return n;
}

const translate = s => s;
String.prototype.format = function(...args) {
	let i = 0;
	return this.replace(/%s/g, () => String(args[i++]));
};

function load(file, classes) {
	const source = fs.readFileSync(path.join(folder, file), 'utf8');
	// LuCI reads the 'require' lines, then runs the rest as a function.
	const requires = [...source.matchAll(/^'require ([\w.]+)(?: as (\w+))?';$/gm)].map(m => [m[1], m[2] || m[1].split('.').pop()]);
	const names = requires.map(r => r[1]);
	const fn = new Function('_', 'E', 'L', ...names, source);
	return fn(translate, E, classes.L, ...requires.map(r => classes[r[0]]));
}

function classes(data) {
	const L = {
		bind: (f, self, ...args) => f.bind(self, ...args),
		resolveDefault: (p, d) => Promise.resolve(p).catch(() => d)
	};
	const view = { extend: o => o };
	const rpc = {
		declare: d => {
			out.declared.push({ object: d.object, method: d.method, params: d.params || [] });
			return (...args) => Promise.resolve(data.rpc(d.object, d.method, args));
		}
	};
	const uci = {
		load: () => Promise.resolve(),
		sections: (conf, type) => data.sections.filter(s => s['.type'] == type),
		get: (conf, sid, opt) => (data.sections.find(s => s['.name'] == sid) || {})[opt]
	};
	const poll = { add: () => true };
	const ui = {
		createHandlerFn: (self, fn, ...args) => () => self[fn](...args),
		addNotification: () => {}
	};
	// The form: records each section and option, and keeps validators.
	const current = { sections: [] };
	class Option {
		constructor(section, type, name, title, description) {
			Object.assign(this, { section, type, name, title, description, values: [], keylist: [], vallist: [] });
		}
		value(k, v) {
			this.values.push([k, v]);
			this.keylist.push(String(k));
			this.vallist.push(v != null ? v : String(k));
		}
	}
	class Section {
		constructor(map, type, args) {
			this.kind = type; this.args = args; this.options = [];
			this.formvalues = {};
		}
		option(cls, name, title, description) {
			const o = new Option(this, cls.kind, name, title, description);
			this.options.push(o);
			return o;
		}
		formvalue(sid, name) { return this.formvalues[name]; }
	}
	const form = {
		Map: class {
			constructor(config, title, description) {
				current.config = config; current.title = title; current.description = description;
			}
			section(cls, ...args) {
				const s = new Section(this, cls.kind, args);
				current.sections.push(s);
				return s;
			}
			render() { return Promise.resolve(current); }
		},
		TypedSection: { kind: 'TypedSection' }, NamedSection: { kind: 'NamedSection' },
		Flag: { kind: 'Flag' }, Value: { kind: 'Value' }, ListValue: { kind: 'ListValue' }
	};
	return { L, view, rpc, uci, poll, ui, form, current };
}

// LuCI's datatypes the form names, as LuCI's validation reads them: an
// IPv4 address, also with a prefix or a netmask unless "nomask" is given;
// a MAC of six pairs joined by ":".
function datatypeAccepts(datatype, value) {
	const quad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
	const isQuad = v => { const m = quad.exec(v); return !!m && m.slice(1).every(n => +n <= 255); };
	const ip4 = /^ip4addr(?:\((.*)\))?$/.exec(datatype);
	if (ip4) {
		const [addr, mask] = value.split('/', 2);
		if (mask === undefined)
			return isQuad(addr);
		return ip4[1] !== '"nomask"' && isQuad(addr) && (/^\d{1,2}$/.test(mask) && +mask <= 32 || isQuad(mask));
	}
	if (datatype == 'macaddr')
		return /^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$/.test(value);
	throw new Error('no stand-in for datatype ' + datatype);
}

async function settings(data) {
	const c = classes(data);
	const v = load('settings.js', c);
	const loaded = await v.load();
	const map = await v.render(loaded);
	const result = { config: map.config, sections: [] };
	// Each validator, asked of a table of values.
	const asked = [
		{ enabled: '1', user: '', password: 'p', router_ip: '', router_mac: '' },
		{ enabled: '1', user: 'u', password: ' p', router_ip: '', router_mac: '' },
		{ enabled: '1', user: 'u\nx', password: 'p', router_ip: '', router_mac: '' },
		{ enabled: '1', user: 'u', password: 'p', router_ip: '10.9.88.77', router_mac: '' },
		{ enabled: '0', user: '', password: '', router_ip: '', router_mac: '' },
		{ enabled: '1', user: 'u', password: 'p', router_ip: '10.9.88.77', router_mac: '52:7E:19:C0:3B:D6' }
	];
	for (const s of map.sections) {
		const section = { kind: s.kind, args: s.args, options: [] };
		for (const o of s.options) {
			const option = { type: o.type, name: o.name, password: !!o.password, datatype: o.datatype || null,
			                 values: o.values, validation: null, accepts: null };
			if (o.datatype)
				option.accepts = Object.fromEntries(data.typed.map(value => [value, datatypeAccepts(o.datatype, value)]));
			if (o.validate) {
				option.validation = asked.map(values => {
					s.formvalues = values;
					return o.validate('main', values[o.name]);
				});
			}
			section.options.push(option);
		}
		result.sections.push(section);
	}
	return result;
}

async function status(states) {
	const rows = {};
	out.statusMarkup = {};
	for (const [name, data] of Object.entries(states)) {
		out.markup = out.statusMarkup[name] = [];
		const c = classes(data);
		const v = load('status.js', c);
		const loaded = await v.load();
		const node = v.render(loaded);
		await Promise.resolve(v.draw ? v.draw(loaded[1], loaded[2]) : null);
		await new Promise(r => setTimeout(r, 0));
		rows[name] = node.text();
	}
	return rows;
}

(async () => {
	const states = JSON.parse(fs.readFileSync(0, 'utf8'));
	// The settings page: the sections and the plugin's answer it is given.
	const form = states.settings || { sections: [], answers: {} };
	delete states.settings;
	const answer = (object, method) => (form.answers || {})[object + '.' + method] || {};
	out.forms = await settings({ sections: form.sections || [], rpc: answer,
	                             typed: ['10.9.88.77', '10.0.0.5/24', '52:7E:19:C0:3B:D6', '52-7e-19-c0-3b-d6'] });
	// The stand-in rpc answers from each row's table.
	for (const row of Object.values(states)) {
		const answers = row.answers;
		row.rpc = (object, method, args) => {
			const key = object + '.' + method;
			const a = answers[key];
			return typeof a === 'object' && !Array.isArray(a) && a !== null && a.byArg ? a.byArg[args[0]] || [] : a;
		};
	}
	out.status = await status(states);
	process.stdout.write(JSON.stringify(out));
})().catch(e => { console.error(e.stack || e); process.exit(1); });
