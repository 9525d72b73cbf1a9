// The company, staff, departments and permission groups every run starts with.
// Phone 13800000000 is the super administrator; the others cover a group
// member with project rights, read-only members, a disabled member and a
// member without group or department.
export const TEST_PHONE = '13800000000';
export const TEST_CODE = '123456';
// A licence sent with an SMS number of this phone is reported as belonging to
// a company already registered on the sibling platform.
export const SIBLING_PLATFORM_PHONE = '13700000000';
// An identity card sent with an SMS number of this phone reads another name
// than the licence's legal person.
export const MISMATCHED_ID_PHONE = '13700000001';
export const MISMATCHED_ID_NAME = '王小明';

export const SUPER_ADMIN_ACCESS_ID = -100;
// The position that, like the super administrator's group, gives every right.
export const ADMIN_POSITION = '企业管理员';

export function seedState() {
  const now = Date.UTC(2025, 0, 6, 2, 0, 0);
  const companies = [
    {
      cid: 1,
      Name: '青山林业开发有限公司',
      RegNum: '91530100MA6K000001',
      Person: '林青山',
      Capital: '1000万元人民币',
      Period: '2015-03-01至2045-02-28',
      SetDate: '2015-03-01',
      BAddress: '云南省昆明市五华区青年路100号',
      Business: '林木种植、林业技术服务、林权咨询服务',
      telPhone: '0871-66000000',
      tax: '0871-66000001',
      zipCode: '650000',
      email: 'office@qingshan.example',
      site: 'www.qingshan.example',
      notes: '本地测试企业',
      logo: '/logo/1.png',
    },
  ];
  const groups = [
    { id: 1, cid: 1, name: '项目组', access: { 项目管理: ['read', 'modify', 'add', 'del'], 花名册: ['read'] } },
    { id: 2, cid: 1, name: '只读组', access: { 项目管理: ['read'], 部门管理: ['read'], 花名册: ['read'] } },
  ];
  const departments = [
    { id: 1, cid: 1, name: '总经办', did: 1, note: '公司日常管理', parent: 0 },
    { id: 2, cid: 1, name: '技术部', did: 2, note: '林权数据整合', parent: 0 },
    { id: 3, cid: 1, name: '外业组', did: 4, note: '外业调查', parent: 2 },
    { id: 4, cid: 1, name: '财务部', did: '', note: '', parent: 0 },
  ];
  const staff = [
    member(1, '13800000000', '林青山', ADMIN_POSITION, 1, SUPER_ADMIN_ACCESS_ID, 1, now),
    member(2, '13800000001', '张三', '项目经理', 2, 1, 2, now + 1000),
    member(3, '13800000002', '李四', '技术员', 2, 2, 3, now + 2000),
    member(4, '13800000003', '王五', '审核员', 3, 2, 4, now + 3000),
    { ...member(5, '13800000004', '赵六', '外业员', '', 2, 5, now + 4000), status: -1 },
    member(6, '13800000005', '孙七', '外业员', '', '', 6, now + 5000),
  ];
  // Seal pictures are paths on the picture host, whose origin may change between runs.
  const seals = [
    { cid: 1, img: '/seal/1.png', type: '合同章', date: '2025-01-06' },
    { cid: 1, img: '/seal/2.png', type: '公章', date: '2025-01-06' },
  ];
  return { companies, groups, departments, staff, seals, nextId: 100 };
}

function member(uid, phone, nickname, position, departmentId, accessId, face, createdAt) {
  return {
    uid,
    cid: 1,
    phone,
    nickname,
    position,
    departmentId,
    accessId,
    face: `/face/${face}.png`,
    status: 1,
    lastIp: '127.0.0.1',
    createdAt,
    wechatBound: false,
  };
}

// Provinces, cities and counties with the centres the geocoder and the
// centroid lookup answer from.
export const AREA_TREE = [
  area(53, '云南省', '530000', [102.712251, 25.040609], [
    area(5301, '昆明市', '530100', [102.832891, 24.880095], [
      area(530102, '五华区', '530102', [102.704412, 25.042165]),
      area(530103, '盘龙区', '530103', [102.729044, 25.070239]),
      area(530112, '西山区', '530112', [102.705904, 25.02436]),
    ]),
    area(5303, '曲靖市', '530300', [103.797851, 25.501557], [
      area(530302, '麒麟区', '530302', [103.798054, 25.501269]),
      area(530381, '宣威市', '530381', [104.09554, 26.227777]),
    ]),
  ]),
  area(35, '福建省', '350000', [119.306239, 26.075302], [
    area(3504, '三明市', '350400', [117.635001, 26.265444], [
      area(350404, '三元区', '350404', [117.607418, 26.234191]),
      area(350481, '永安市', '350481', [117.364447, 25.974075]),
    ]),
  ]),
];

function area(id, name, code, centre, child = []) {
  return { id, name, code, centre, child };
}

export const AGREEMENT_HTML =
  '<h2>用户协议</h2>' +
  '<p>欢迎使用本软件。本软件用于企业林权数据的整合与管理。</p>' +
  '<p>一、用户应妥善保管登录手机号及验证码，不得转借他人使用。</p>' +
  '<p>二、用户上传的林权资料仅用于本企业项目的整合与审核。</p>' +
  '<p>三、本协议的解释权归软件提供方所有。</p>';
