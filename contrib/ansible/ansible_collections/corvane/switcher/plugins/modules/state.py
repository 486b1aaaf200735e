#!/usr/bin/python
# -*- coding: utf-8 -*-
# A thin wrapper over `corvane-cli --json apply`: the switcher logic, its order of commands and
# its refusals live in corvane-cli, so that a playbook and a shell do exactly the same thing.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: state
short_description: Set a Corvane switcher to a desired state
version_added: 1.0.0
description:
  - Reads the switcher's state (the beeper and the input status chain), then sends only the
    commands whose values differ, each confirmed by the switcher, in an order it accepts, the
    input first, then the audio source, output resolution and VGA format of that input, the
    beeper last.
  - Runs C(corvane-cli --json apply) on the managed host, which must have C(corvane-cli)
    installed and reach the switcher, on one of its serial ports or over TCP.
  - A key that cannot apply to the chosen input fails the task before anything is changed.
    The chosen input is I(input) when given, otherwise the one in use, read from the switcher.
    I(audio) applies to hdmi1 to hdmi4 and dvi only, I(resolution) to inputs through the
    scaler only (not hdmi1 or hdmi2), I(vga) to vga1 and vga2 only.
author:
  - Corvane developers
options:
  port:
    description:
      - The serial port the switcher is on, as C(corvane-cli ports) names it (C(ttyUSB0)) or
        as a device path.
      - Give either I(port) or I(host).
    type: str
  host:
    description:
      - The switcher's IPv4 address, with C(:PORT) when it is not TCP port 8000.
      - Give either I(port) or I(host).
    type: str
  input:
    description: The input in use.
    type: str
    choices: [hdmi1, hdmi2, hdmi3, hdmi4, dvi, vga1, vga2, cv]
  resolution:
    description: The output resolution.
    type: str
    choices: [1920x1200, 1080p, 1360x768, 720p, 1024x768]
  audio:
    description: The audio source of the input in use.
    type: str
    choices: [int, ext]
  vga:
    description: The format of the VGA input in use.
    type: str
    choices: [rgbhv, ypbpr]
  beeper:
    description: Whether the front panel beeps.
    type: bool
  executable:
    description: The corvane-cli program, a path or a name looked up on the PATH.
    type: str
    default: corvane-cli
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: The state is read; nothing that changes the switcher is sent.
  diff_mode:
    support: full
    details: Each key that differs, with its value before and after.
  platform:
    platforms: posix
notes:
  - The user the task runs as needs access to the serial port (group C(dialout) on Debian).
  - In the diff, a key the switcher does not report with the input in use (the VGA format of
    an input that is not a VGA input, the output resolution while hdmi1 or hdmi2 is in use)
    is null before.
  - C(man corvane-cli) describes the apply command, its output and its exit codes.
'''

EXAMPLES = r'''
- name: The lecture hall's switcher on HDMI 3 at 1080p, external audio, beeper off
  corvane.switcher.state:
    port: ttyUSB0
    input: hdmi3
    resolution: 1080p
    audio: ext
    beeper: false

- name: A switcher on the network, on its second VGA input as YPbPr
  corvane.switcher.state:
    host: 192.168.40.20
    input: vga2
    vga: ypbpr
'''

RETURN = r'''
changed:
  description: Whether the switcher confirmed a change; in check mode, whether it would change.
  returned: always
  type: bool
diff:
  description: The keys whose values differ, before and after.
  returned: always
  type: dict
  sample: {"before": {"input": "hdmi1"}, "after": {"input": "hdmi3"}}
rc:
  description: The exit code of corvane-cli (0 confirmed, 1 time-out or device failure,
    2 refused, 3 link failure).
  returned: always
  type: int
result:
  description: How the run ended, as corvane-cli says it (confirmed, timeout, refused,
    link-failed, interrupted).
  returned: when corvane-cli ran
  type: str
  sample: confirmed
values:
  description: The switcher's state as read and confirmed, by corvane-cli's names (after the
    changes; in check mode as read).
  returned: when corvane-cli ran
  type: dict
  sample: {"input": "hdmi3", "audio": "ext", "resolution": "1080p", "beeper": "off"}
'''

import json

from ansible.module_utils.basic import AnsibleModule

KEYS = ('input', 'resolution', 'audio', 'vga', 'beeper')


def cli_value(key, value):
    if key == 'beeper':
        return 'on' if value else 'off'
    return value


def ansible_diff(cli_diff):
    before, after = {}, {}
    for key, (old, new) in cli_diff.items():
        before[key] = old
        after[key] = new
    return {'before': before, 'after': after}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type='str'),
            host=dict(type='str'),
            input=dict(type='str', choices=['hdmi1', 'hdmi2', 'hdmi3', 'hdmi4', 'dvi', 'vga1',
                                            'vga2', 'cv']),
            resolution=dict(type='str', choices=['1920x1200', '1080p', '1360x768', '720p',
                                                 '1024x768']),
            audio=dict(type='str', choices=['int', 'ext']),
            vga=dict(type='str', choices=['rgbhv', 'ypbpr']),
            beeper=dict(type='bool'),
            executable=dict(type='str', default='corvane-cli'),
        ),
        mutually_exclusive=[('port', 'host')],
        required_one_of=[('port', 'host')],
        supports_check_mode=True,
    )
    p = module.params
    keys = ['%s=%s' % (k, cli_value(k, p[k])) for k in KEYS if p[k] is not None]
    if not keys:
        module.fail_json(msg='give at least one of: %s' % ', '.join(KEYS), changed=False, rc=2)

    executable = p['executable']
    if '/' not in executable:
        executable = module.get_bin_path(executable, required=True)
    # The option=value form: a port or host that starts with a dash stays a value.
    target = '--port=%s' % p['port'] if p['port'] is not None else '--host=%s' % p['host']
    args = [executable, '--json', target, 'apply']
    if module.check_mode:
        args.append('--check')
    rc, out, err = module.run_command(args + keys)

    lines = [line for line in out.splitlines() if line.strip()]
    try:
        report = json.loads(lines[-1]) if lines else None
    except ValueError:
        report = None
    if not isinstance(report, dict):
        # Refused before the port was opened (bad usage): corvane-cli says why on stderr.
        module.fail_json(msg=err.strip() or 'corvane-cli printed no result', rc=rc,
                         changed=False, diff={'before': {}, 'after': {}}, stdout=out,
                         stderr=err)

    result = dict(
        changed=bool(report.get('changed', False)),
        diff=ansible_diff(report.get('diff', {})),
        rc=rc,
        result=report.get('result'),
        values=report.get('values', {}),
    )
    if rc != 0:
        module.fail_json(msg=report.get('error') or err.strip() or 'corvane-cli failed',
                         stderr=err, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
