'use strict';
'require view';
'require form';
'require rpc';
'require uci';

// The settings the init script reads (/etc/init.d/tidewell-autologin): one
// `login` section for each network to keep logged in, and the global
// trust_clock. What the daemon would refuse is refused here, in its words.

// config.txt, which the init script writes, holds one line per value and
// trims blanks at either end.
function fits(value) {
	return !/[\r\n]/.test(value) && value == value.trim();
}

function fitting(name) {
	return function(section_id, value) {
		if (!fits(value || ''))
			return _('%s must not hold a line break or begin or end with a blank: config.txt cannot hold it').format(name);
		return true;
	};
}

// The account and the password: both needed for an enabled login.
function needed(name) {
	var fit = fitting(name);
	return function(section_id, value) {
		if (this.section.formvalue(section_id, 'enabled') == '1' && !value)
			return _('Fill in the account and the password');
		return fit.call(this, section_id, value);
	};
}

// The device's IP and MAC: both or neither.
function paired(other, name) {
	var fit = fitting(name);
	return function(section_id, value) {
		if (!!value != !!this.section.formvalue(section_id, other))
			return _('Give both the IP and the MAC of the device, or neither');
		return fit.call(this, section_id, value);
	};
}

// The router's networks, by name: the app's own plugin reads them, so that
// the page needs no right to read the network settings, which may hold a
// PPPoE password.
var callStatus = rpc.declare({
	object: 'luci.tidewell-autologin',
	method: 'status',
	expect: { '': {} }
});

return view.extend({
	load: function() {
		return Promise.all([
			uci.load('tidewell-autologin'),
			callStatus()
		]);
	},

	render: function(data) {
		var m, s, o;
		var networks = Array.isArray((data[1] || {}).networks) ? data[1].networks : [];

		m = new form.Map('tidewell-autologin', _('Campus Network Login'),
			_('Keeps this router logged in to the campus network: once a second it checks whether the internet answers and, when it does not, logs in again. Each network (WAN) to keep logged in is a login of its own, with its own account.'));

		s = m.section(form.TypedSection, 'login', _('Logins'));
		s.anonymous = false;
		s.addremove = true;
		s.addbtntitle = _('Add a login for another network');

		o = s.option(form.Flag, 'enabled', _('Enabled'));
		o.rmempty = false;

		// A login whose network is not there (a typo over SSH, a network
		// renamed since) keeps its value, shown as missing: a Save & Apply
		// of another login must not change it.
		o = s.option(form.ListValue, 'interface', _('Network'),
			_('The network logged in on: its requests leave through it, and its address and MAC are the ones logged in (unless a device is given below).'));
		networks.forEach(function(name) { o.value(name); });
		uci.sections('tidewell-autologin', 'login').map(function(section) {
			return section.interface || 'wan';
		}).forEach(function(name) {
			if (networks.indexOf(name) < 0 && o.keylist.indexOf(name) < 0)
				o.value(name, _('%s (there is no such network)').format(name));
		});
		o.default = 'wan';
		o.rmempty = false;

		o = s.option(form.Value, 'user', _('Account'));
		o.validate = needed(_('The account'));

		o = s.option(form.Value, 'password', _('Password'));
		o.password = true;
		o.validate = needed(_('The password'));

		o = s.option(form.ListValue, 'net_type', _('Carrier'));
		o.value('', _('Campus network'));
		o.value('telecom', _('China Telecom (telecom)'));
		o.value('unicom', _('China Unicom (unicom)'));
		o.value('cmcc', _('China Mobile (cmcc)'));

		o = s.option(form.Flag, 'student_mode', _('Student mode'),
			_('No logins on weekday nights, Monday to Friday 0:00-5:59, when the campus network is closed to students.'));

		o = s.option(form.Value, 'router_ip', _('Device IP'),
			_('Only to log in a device behind this router: its IPv4 address. Leave both empty to log in this router.'));
		// An address, not a network: "10.0.0.5/24" would reach the portal as it is.
		o.datatype = 'ip4addr("nomask")';
		o.validate = paired('router_mac', _('The device IP'));

		o = s.option(form.Value, 'router_mac', _('Device MAC'));
		o.datatype = 'macaddr';
		o.validate = paired('router_ip', _('The device MAC'));

		s = m.section(form.NamedSection, 'global', 'global', _('All logins'));
		s.addremove = false;
		o = s.option(form.Flag, 'trust_clock', _('Trust the clock'),
			_('Student mode needs the time: a router without a battery for its clock has it only once NTP has set it, and until then logins go on at night. Set this only where the clock keeps time through a power cut, or where NTP cannot sync.'));
		o.rmempty = false;

		return m.render();
	}
});
